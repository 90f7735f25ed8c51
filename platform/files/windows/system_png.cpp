// PNG files through the Windows Imaging Component: a PNG encoder on a stream over the file,
// one frame of 8-bit palette indices.
#include "platform/files/system_png.h"

#include "platform/system/windows/console.h"

#include <wincodec.h>

#include <vector>

namespace platform {

namespace {

// Each COM interface given back when its step ends, whatever the step's outcome.
template <typename Interface> struct Held {
    // Null until a creating call fills it through its address; the destructor skips a holder whose
    // call failed or was never reached.
    Interface* pointer = nullptr;
    Held() = default;
    // A copy would release the same reference twice.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (pointer != nullptr) pointer->Release();
    }
};

// The step's words come first and the system's follow in brackets; write_indexed_png tests how the
// result begins.
std::string failed(const char* step, HRESULT result) {
    return std::string(step) + " (" + windows::error_words(static_cast<DWORD>(result)) + ")";
}

// Returns an empty string on success. After a failed step, the SUCCEEDED tests skip the later
// ones, so the first failing HRESULT is the one reported.
std::string encode(IWICImagingFactory* factory, const std::wstring& path, int width, int height,
                   std::span<const std::uint8_t> indices, std::span<const std::uint32_t> palette) {
    // Holders are released in reverse order of declaration: palette, options and frame, then the
    // encoder, and the stream last.
    Held<IWICStream> stream;
    HRESULT result = factory->CreateStream(&stream.pointer);
    if (SUCCEEDED(result))
        result = stream.pointer->InitializeFromFilename(path.c_str(), GENERIC_WRITE);
    if (FAILED(result)) return failed("cannot be created", result);
    Held<IWICBitmapEncoder> encoder;
    result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder.pointer);
    if (SUCCEEDED(result))
        result = encoder.pointer->Initialize(stream.pointer, WICBitmapEncoderNoCache);
    if (FAILED(result)) return failed("no PNG encoder", result);
    Held<IWICBitmapFrameEncode> frame;
    Held<IPropertyBag2> options;
    result = encoder.pointer->CreateNewFrame(&frame.pointer, &options.pointer);
    if (SUCCEEDED(result)) result = frame.pointer->Initialize(options.pointer);
    if (SUCCEEDED(result))
        result = frame.pointer->SetSize(static_cast<UINT>(width), static_cast<UINT>(height));
    // SetPixelFormat writes back the format the encoder will really use, so this must be a
    // variable and is compared again after the call.
    WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
    if (SUCCEEDED(result)) result = frame.pointer->SetPixelFormat(&format);
    // An encoder that would change the pixels' form would change the picture.
    if (SUCCEEDED(result) && !IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed))
        return "the PNG encoder does not take palette indices";
    Held<IWICPalette> colours;
    if (SUCCEEDED(result)) result = factory->CreatePalette(&colours.pointer);
    // The values pass unchanged as WICColor, 0xAARRGGBB: opaque red is 0xFFFF0000. The copy is
    // there because InitializeCustom takes a non-const pointer.
    std::vector<WICColor> entries(palette.begin(), palette.end());
    if (SUCCEEDED(result))
        result =
            colours.pointer->InitializeCustom(entries.data(), static_cast<UINT>(entries.size()));
    if (SUCCEEDED(result)) result = frame.pointer->SetPalette(colours.pointer);
    // One byte per pixel and no padding between rows, so the stride passed below is the width: 320
    // by 200 needs 64000 indices.
    std::vector<BYTE> pixels(indices.begin(), indices.end());
    if (SUCCEEDED(result))
        result = frame.pointer->WritePixels(static_cast<UINT>(height), static_cast<UINT>(width),
                                            static_cast<UINT>(pixels.size()), pixels.data());
    // Commits run from the inside out: the frame must be finished before the encoder, and the
    // encoder before the stream.
    if (SUCCEEDED(result)) result = frame.pointer->Commit();
    if (SUCCEEDED(result)) result = encoder.pointer->Commit();
    if (SUCCEEDED(result)) result = stream.pointer->Commit(STGC_DEFAULT);
    if (FAILED(result)) return failed("cannot be written", result);
    return {};
}

} // namespace

std::string write_indexed_png(const std::string& name, int width, int height,
                              std::span<const std::uint8_t> indices,
                              std::span<const std::uint32_t> palette) {
    const std::wstring path = windows::wide(name);
    // Only a file of its own is removed after a failure, never a device or a link's target.
    const DWORD before = GetFileAttributesW(path.c_str());
    // Taken before encoding, because creating the file would change the answer.
    const bool removable = before == INVALID_FILE_ATTRIBUTES ||
                           (before & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                      FILE_ATTRIBUTE_DEVICE)) == 0;
    // RPC_E_CHANGED_MODE means this thread already runs COM in another mode; that is usable, but
    // adds no initialization to undo.
    const HRESULT started = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(started) && started != RPC_E_CHANGED_MODE) return failed("no COM", started);
    std::string error;
    {
        // The inner block releases the factory before CoUninitialize runs.
        Held<IWICImagingFactory> factory;
        const HRESULT made = CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                                              CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory.pointer));
        error = FAILED(made) ? failed("no imaging component", made)
                             : encode(factory.pointer, path, width, height, indices, palette);
    }
    // This prefix is the wording encode gives when the stream cannot be opened, so both must
    // change together. The stream has been released by now.
    if (!error.empty() && removable && !error.starts_with("cannot be created"))
        DeleteFileW(path.c_str());
    // S_FALSE, COM already initialized in this mode, counts as success and needs its matching call
    // too.
    if (SUCCEEDED(started)) CoUninitialize();
    return error;
}

} // namespace platform
