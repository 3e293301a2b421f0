// How closely the traced outlines follow the source font, at 256-pixel
// pictures (polygons, today's build) and at 1024-pixel two-colour pictures
// (curves as quadratic splines), both held against the source drawn at
// 1024 pixels per em.
//
//   bench_fine [every]
//
//   every   take every so many glyph of the shipped table that draws one
//           character (default 25: some 300 glyphs)
//
// Each sample glyph is drawn as the picture stage draws it, at 192 points
// into 256 x 256 and at 768 points into 1024 x 1024 (the shipped origin
// scaled), saved as the stage saves it, traced by the shipped tracer, read
// by the outline reader (the contour strings the TTX stage writes from),
// filled by FreeType at 1024 pixels and compared with the source's own
// drawing at 1024 (ink at grey 128): intersection over union per glyph,
// mean and worst 1 %, with the points, outline bytes and picture bytes.
// The folders go under TMPDIR (default /tmp).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/ContourString.h"
#include "pipeline/GlyphPipeline.h"
#include "platform/BmpFile.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/GR32.h"
#include "toolkit/mq3sys.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFine = 1024;

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "bench_fine: %s\n", why.c_str());
    std::exit(1);
}

// The ink of a grey picture at kFine: grey below 128.
std::vector<uint8_t> InkOf(const TBitmap32& b)
{
    std::vector<uint8_t> ink(static_cast<size_t>(kFine) * kFine);
    for (int y = 0; y < kFine; ++y)
        for (int x = 0; x < kFine; ++x) {
            const TColor32 c = b.ScanLine(y)[x];
            ink[static_cast<size_t>(y) * kFine + x] = (((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255)) / 3 < 128;
        }
    return ink;
}

// The contours of an outline file (contour strings: x negated off-curve,
// y = 256 - the tracer's y) filled by FreeType into kFine x kFine, each
// picture pixel Scale pixels wide; the picture of side Side.
std::vector<uint8_t> Fill(FT_Library lib, const TContourSet& set, int side, int scale, size_t& points)
{
    std::vector<FT_Vector> pts;
    std::vector<char> tags;
    std::vector<short> ends;
    std::vector<TPoint> kept;
    points = 0;
    for (size_t c = 0; c < set.Count(); ++c) {
        const TPoint* p = set.Points.data() + set.Begin(c);
        kept.clear();
        ForEachKeptPoint(p, set.End(c) - set.Begin(c), [&](size_t i) { kept.push_back(p[i]); });
        if (kept.empty())
            continue;
        points += kept.size();
        for (size_t k = 0; k < kept.size(); ++k) {
            const TPoint q = kept[k == 0 ? 0 : kept.size() - k];   // as the TTX stage writes it
            const long x = std::labs(q.X);
            const long yUp = 256 - q.Y;   // the tracer's y, up from the picture's bottom
            const long row = side - yUp;  // picture row of that y
            pts.push_back({x * scale * 64, (static_cast<long>(kFine) - row * scale) * 64});
            tags.push_back(q.X >= 0 ? FT_CURVE_TAG_ON : FT_CURVE_TAG_CONIC);
        }
        ends.push_back(static_cast<short>(pts.size() - 1));
    }
    std::vector<uint8_t> grey(static_cast<size_t>(kFine) * kFine, 0);
    if (pts.empty())
        return grey;
    FT_Outline o{};
    o.n_points = static_cast<short>(pts.size());
    o.n_contours = static_cast<short>(ends.size());
    o.points = pts.data();
    o.tags = tags.data();
    o.contours = ends.data();
    FT_Bitmap bm{};
    bm.rows = kFine;
    bm.width = kFine;
    bm.pitch = kFine;   // row 0 the top, as the pictures' rows count
    bm.buffer = grey.data();
    bm.num_grays = 256;
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Outline_Get_Bitmap(lib, &o, &bm);
    for (uint8_t& v : grey)
        v = v >= 128;
    return grey;
}

double IoU(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t both = 0, any = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        both += a[i] & b[i];
        any += a[i] | b[i];
    }
    return any ? static_cast<double>(both) / static_cast<double>(any) : 1.0;
}

struct Build {
    const char* What;
    int Side, Size, Y0;
    std::vector<double> iou;
    size_t points = 0, outlineBytes = 0, pictureBytes = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const int every = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;
    const fs::path dir = fs::temp_directory_path() / ("kq_bench_fine." + std::to_string(::getpid()));
    fs::create_directories(dir / "tool");
    fs::create_directories(dir / "data");
    for (const auto& e : fs::directory_iterator(fs::path(KQ_SOURCE_DIR) / "program" / "tool"))
        fs::copy_file(e.path(), dir / "tool" / e.path().filename());
    ::chmod((dir / "tool" / "bmp2eps.bat").c_str(), 0755);
    SysEnv.AppDir = WinPathFromNative(dir.string()) + "\\";
    SysEnv.IniFile = "tool\\kq2012.ini";
    if (!SysSettings)
        SysSettings = new TStringList;

    TStringList table;
    LoadListFile(SysEnv.AppDir + "tool\\kq2012gdat.dat", table, 1);
    std::vector<TTtfGSgn> sample;
    int drawable = 0;
    for (int i = 0; i < table.Count(); ++i) {
        const TTtfGSgn g = ParseGlyphSign(table[i]);
        if (g.Text.empty() || g.Text == "<nil>" || AnsiToWide(g.Text).size() != 1 || g.PicName.empty())
            continue;
        if (drawable++ % every == 0)
            sample.push_back(g);
    }
    if (sample.empty())
        Fail("no glyph of the table to draw");

    // The shipped origin, scaled: the em box fills the picture.
    Build builds[] = {{"256-pixel pictures, polygons", 256, 192, -4, {}},
                      {"1024-pixel two-colour pictures, curves", kFine, 768, -16, {}}};
    std::vector<std::vector<uint8_t>> source;
    TBitmap32 pic;
    pic.Font.Name = U8("宋体");
    for (Build& b : builds) {
        const fs::path picDir = dir / ("pic" + std::to_string(b.Side));
        fs::create_directories(picDir);
        for (const TTtfGSgn& g : sample) {
            ResetBitmap32(pic, b.Side, b.Side);
            pic.Font.Size = b.Size;
            pic.Clear(0x00FFFFFF);
            pic.Textout(0, b.Y0, g.Text);
            const std::string file = WinPathFromNative((picDir / (g.PicName + ".bmp")).string());
            if (b.Side > 256) {
                std::vector<uint8_t> rows;
                PackInkBits(pic, rows);
                SaveInkBitmapFile(file, b.Side, b.Side, rows.data());
                source.push_back(InkOf(pic));   // the source at 1024 px per em
            } else {
                SaveBitmapFileRows(file, b.Side, b.Side, pic.FileOrderPixels());
            }
        }
    }
    // Traced by the shipped tracer, one picture folder at a time.
    for (Build& b : builds) {
        const fs::path picDir = dir / ("pic" + std::to_string(b.Side));
        fs::rename(picDir, dir / "pic");
        const std::string cmd = "'" + (dir / "tool" / "bmp2eps.bat").string() + "' </dev/null >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0)
            Fail("the tracer failed on " + picDir.string());
        FT_Library lib;
        FT_Init_FreeType(&lib);
        TContourSet set;
        for (size_t i = 0; i < sample.size(); ++i) {
            const std::string eps = SysEnv.AppDir + "pic\\" + sample[i].PicName + ".eps";
            ReadEpsFile(eps, set);
            size_t n = 0;
            const std::vector<uint8_t> ink = Fill(lib, set, b.Side, kFine / b.Side, n);
            b.points += n;
            b.outlineBytes += fs::file_size(dir / "pic" / (sample[i].PicName + ".eps"));
            b.pictureBytes += fs::file_size(dir / "pic" / (sample[i].PicName + ".bmp"));
            b.iou.push_back(IoU(ink, source[i]));
        }
        FT_Done_FreeType(lib);
        fs::rename(dir / "pic", picDir);
    }
    std::printf("%zu glyphs (every %d-th drawable glyph of the shipped table), against the source at %d px per em\n",
                sample.size(), every, kFine);
    for (Build& b : builds) {
        std::vector<double> v = b.iou;
        std::sort(v.begin(), v.end());
        double mean = 0;
        for (double x : v)
            mean += x;
        mean /= static_cast<double>(v.size());
        const size_t k = std::max<size_t>(1, v.size() / 100);
        double worst = 0;
        for (size_t i = 0; i < k; ++i)
            worst += v[i];
        worst /= static_cast<double>(k);
        std::printf("%-40s IoU mean %.4f, worst 1 %% %.4f, min %.4f; points %zu (%.0f a glyph), outlines %zu bytes, "
                    "pictures %zu bytes (%zu each)\n",
                    b.What, mean, worst, v.front(), b.points, static_cast<double>(b.points) / v.size(), b.outlineBytes,
                    b.pictureBytes, b.pictureBytes / v.size());
    }
    fs::remove_all(dir);
    return 0;
}
