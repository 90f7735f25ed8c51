// A PNG's pixels as the Windows Imaging Component decodes them, in BGRA whatever the file's
// bit depth or palette order (the form wine's WIC converts an indexed picture to), so that two
// pictures can be compared pixel for pixel. For win_png_test and png_pixels.
#pragma once

#include <wincodec.h>
#include <windows.h>

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace pelrin::test {

struct WicPixels {
    HRESULT result = E_FAIL; // FAILED: nothing was decoded
    UINT width = 0;
    UINT height = 0;
    std::vector<BYTE> bgra; // row by row, 4 bytes a pixel
};

inline WicPixels decode_wic_pixels(const wchar_t* name) {
    WicPixels decoded;
    decoded.result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(decoded.result)) return decoded;
    IWICImagingFactory* factory = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    HRESULT& result = decoded.result;
    result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&factory));
    if (SUCCEEDED(result))
        result = factory->CreateDecoderFromFilename(name, nullptr, GENERIC_READ,
                                                    WICDecodeMetadataCacheOnDemand, &decoder);
    if (SUCCEEDED(result)) result = decoder->GetFrame(0, &frame);
    if (SUCCEEDED(result)) result = factory->CreateFormatConverter(&converter);
    if (SUCCEEDED(result))
        result = converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                       nullptr, 0.0, WICBitmapPaletteTypeCustom);
    if (SUCCEEDED(result)) result = converter->GetSize(&decoded.width, &decoded.height);
    if (SUCCEEDED(result)) {
        decoded.bgra.resize(static_cast<std::size_t>(decoded.width) * decoded.height * 4);
        result = converter->CopyPixels(nullptr, decoded.width * 4,
                                       static_cast<UINT>(decoded.bgra.size()), decoded.bgra.data());
    }
    for (IUnknown* held : std::initializer_list<IUnknown*>{converter, frame, decoder, factory})
        if (held != nullptr) held->Release();
    return decoded;
}

} // namespace pelrin::test
