// Test helper: a PNG's pixels as the Windows Imaging Component decodes them, so that two
// pictures can be compared pixel for pixel whatever their bit depth or palette order.
//
//   png_pixels.exe FILE.png     writes "WIDTH HEIGHT\n" and the BGRA bytes, row by row
#include <wincodec.h>
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 3;
    IWICImagingFactory* factory = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    UINT width = 0;
    UINT height = 0;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(&factory));
    if (SUCCEEDED(result))
        result = factory->CreateDecoderFromFilename(argv[1], nullptr, GENERIC_READ,
                                                    WICDecodeMetadataCacheOnDemand, &decoder);
    if (SUCCEEDED(result)) result = decoder->GetFrame(0, &frame);
    if (SUCCEEDED(result)) result = factory->CreateFormatConverter(&converter);
    if (SUCCEEDED(result))
        result = converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                       nullptr, 0.0, WICBitmapPaletteTypeCustom);
    if (SUCCEEDED(result)) result = converter->GetSize(&width, &height);
    std::vector<BYTE> pixels(static_cast<std::size_t>(width) * height * 4);
    if (SUCCEEDED(result))
        result = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size()),
                                       pixels.data());
    if (FAILED(result)) {
        std::fprintf(stderr, "png_pixels: cannot decode (0x%08lx)\n",
                     static_cast<unsigned long>(result));
        return 1;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    std::printf("%u %u\n", width, height);
    std::fwrite(pixels.data(), 1, pixels.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
