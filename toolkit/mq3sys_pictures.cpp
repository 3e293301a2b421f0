#include "toolkit/mq3sys_pictures.h"

#include "platform/FileIO.h"
#include "platform/GR32.h"
#include "platform/Pictures.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_strings.h"

void LoadPictureFile(const std::string& Name, TBitmap& Bmp)
{
    TJPEGImage jpg;
    TPNGObject png;
    TGIFImage gif;
    const std::string full = AppFullPath(Name);
    std::string rest = Name;
    std::string ext;
    SplitLast(".", rest, ext);
    ext = LowerCase(ext);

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

void SavePictureFile(const std::string& Name, TBitmap& Bmp)
{
    if (Bmp.Width() == 0)
        return;
    TJPEGImage jpg;
    TPNGObject png;
    TGIFImage gif;
    std::string full = AppFullPath(Name);
    const std::string ext = LowerFileExt(Name);

    // Never replace a file: draw suffixes until the name is free.
    if (FileExists(full)) {
        const std::string original = full;
        do
            full = ChangeFileExtStr(original, "_" + RandomLetters(5) + ext);
        while (FileExists(full));
    }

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
    TBitmap bmp;
    LoadPictureFile(Name, bmp);
    if (auto* b32 = dynamic_cast<TBitmap32*>(&Dest))
        b32->TakePixels(bmp);
    else
        Dest.Assign(bmp);
}

void SaveGraphicFile(const std::string& Name, const TPersistent& Source)
{
    TBitmap bmp;
    bmp.Assign(Source);
    SavePictureFile(Name, bmp);
}
