#include "toolkit/mq3sys_pictures.h"

#include "platform/BmpFile.h"
#include "platform/FileIO.h"
#include "platform/GR32.h"
#include "platform/Pictures.h"
#include "platform/RawFile.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_strings.h"

namespace {

// The kind of a file to load: the text after the name's last ".", trimmed,
// in lower case.
std::string LoadingExt(const std::string& Name)
{
    std::string rest = Name;
    std::string ext;
    SplitLast(".", rest, ext);
    return LowerCase(ext);
}

} // namespace

void LoadPictureFile(const std::string& Name, TBitmap& Bmp)
{
    TJPEGImage jpg;
    TPNGObject png;
    TGIFImage gif;
    const std::string full = AppFullPath(Name);
    const std::string ext = LoadingExt(Name);

    if (ext == "bmp") {
        Bmp.LoadFromFile(full);
    } else if (ext == "png") {
        png.LoadFromFile(full);
        Bmp.Assign(png);
    } else if (ext == "jpg") {
        jpg.LoadFromFile(full);
        Bmp.Assign(jpg);
    } else if (ext == "gif") {
        gif.LoadFromFile(full);
        Bmp.Assign(gif);
    }
}

namespace {

// Never replace a file: draw suffixes until the name is free. A link at the
// name, even one that leads nowhere, holds it as a file would; the file is
// then created without following any link.
std::string FreeFullPath(const std::string& Name, const std::string& Ext)
{
    std::string full = AppFullPath(Name);
    if (NameTaken(full)) {
        const std::string original = full;
        do
            full = ChangeFileExtStr(original, "_" + RandomLetters(5) + Ext);
        while (NameTaken(full));
    }
    return full;
}

} // namespace

void SavePictureFile(const std::string& Name, TBitmap& Bmp)
{
    if (Bmp.Width() == 0)
        return;
    TJPEGImage jpg;
    TPNGObject png;
    TGIFImage gif;
    const std::string ext = LowerFileExt(Name);
    const std::string full = FreeFullPath(Name, ext);

    if (ext == ".bmp") {
        Bmp.SaveToFile(full);
    } else if (ext == ".png") {
        png.Assign(Bmp);
        png.SaveToFile(full);
    } else if (ext == ".jpg") {
        jpg.Assign(Bmp);
        jpg.SaveToFile(full);
    } else if (ext == ".gif") {
        gif.Assign(Bmp);
        gif.SaveToFile(full);
    }
}

void LoadGraphicFile(const std::string& Name, TPersistent& Dest)
{
    // A 32-bit bitmap file as the program writes it goes straight into a
    // 32-bit bitmap, which holds its rows as the file does; any other file
    // takes the way through a temporary bitmap.
    auto* b32 = dynamic_cast<TBitmap32*>(&Dest);
    if (b32 && LoadingExt(Name) == "bmp" && b32->LoadPlainBitmapFile(AppFullPath(Name)))
        return;
    TBitmap bmp;
    LoadPictureFile(Name, bmp);
    Dest.Assign(bmp);
}

void SaveGraphicFile(const std::string& Name, const TPersistent& Source)
{
    // A 32-bit bitmap file is written from the source's own rows, as the
    // temporary bitmap would write them, without copying the picture first.
    const auto* b32 = dynamic_cast<const TBitmap32*>(&Source);
    const std::string ext = LowerFileExt(Name);
    if (b32 && ext == ".bmp") {
        if (b32->Width() != 0)
            SaveBitmapFileRows(FreeFullPath(Name, ext), b32->Width(), b32->Height(), b32->FileOrderPixels());
        return;
    }
    TBitmap bmp;
    bmp.Assign(Source);
    SavePictureFile(Name, bmp);
}

void SaveInkBitmap(const std::string& Name, int W, int H, const std::vector<uint8_t>& FileOrderRows)
{
    if (W <= 0 || H <= 0)
        return;
    SaveInkBitmapFile(FreeFullPath(Name, LowerFileExt(Name)), W, H, FileOrderRows.data());
}
