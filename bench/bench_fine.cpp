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
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/ContourOverlap.h"
#include "pipeline/ContourString.h"
#include "pipeline/GlyphPipeline.h"
#include "pipeline/QuadSpline.h"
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
std::vector<uint8_t> Fill(FT_Library lib, const TContourSet& set, int side, int scale, size_t& points, bool& meets)
{
    std::vector<TPoint> all;
    std::vector<uint32_t> allEnds;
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
        all.insert(all.end(), kept.begin(), kept.end());
        allEnds.push_back(static_cast<uint32_t>(all.size()));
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
    meets = ContoursMeet(all, allEnds);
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

// The curves of an outline file as the tracer wrote them, in pixels: each
// turned into its spline as the reader turns it, and how far the spline
// strays, as the reader bounds it and as measured along both curves.
struct CurveFigures {
    size_t curves = 0, offCurve = 0;
    double bound = 0, apart = 0;
};

double Apart(TPointF P0, TPointF P1, TPointF P2, TPointF P3, TPoint A, TPoint B, const std::vector<TPoint>& Q)
{
    std::vector<TPointF> spline, cubic;
    const size_t n = Q.size();
    for (size_t i = 0; i < n; ++i) {
        const TPointF s = i == 0 ? TPointF{double(A.X), double(A.Y)}
                                 : TPointF{(Q[i - 1].X + Q[i].X) / 2.0, (Q[i - 1].Y + Q[i].Y) / 2.0};
        const TPointF e = i + 1 == n ? TPointF{double(B.X), double(B.Y)}
                                     : TPointF{(Q[i].X + Q[i + 1].X) / 2.0, (Q[i].Y + Q[i + 1].Y) / 2.0};
        for (int k = 0; k <= 40; ++k) {
            const double u = k / 40.0, v = 1 - u;
            spline.push_back({v * v * s.X + 2 * u * v * Q[i].X + u * u * e.X, v * v * s.Y + 2 * u * v * Q[i].Y + u * u * e.Y});
        }
    }
    for (int k = 0; k <= 100; ++k) {
        const double t = k / 100.0, r = 1 - t;
        cubic.push_back({r * r * r * P0.X + 3 * r * r * t * P1.X + 3 * r * t * t * P2.X + t * t * t * P3.X,
                         r * r * r * P0.Y + 3 * r * r * t * P1.Y + 3 * r * t * t * P2.Y + t * t * t * P3.Y});
    }
    // From each point of one to the nearest line of the other's polyline.
    auto oneWay = [](const std::vector<TPointF>& from, const std::vector<TPointF>& to) {
        double worst = 0;
        for (const TPointF& p : from) {
            double best = 1e300;
            for (size_t i = 0; i + 1 < to.size(); ++i) {
                const TPointF a = to[i], b = to[i + 1];
                const double dx = b.X - a.X, dy = b.Y - a.Y, len = dx * dx + dy * dy;
                const double t = len > 0 ? std::clamp(((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len, 0.0, 1.0) : 0.0;
                best = std::min(best, std::hypot(p.X - (a.X + t * dx), p.Y - (a.Y + t * dy)));
            }
            worst = std::max(worst, best);
        }
        return worst;
    };
    return std::max(oneWay(spline, cubic), oneWay(cubic, spline));
}

void MeasureCurves(const fs::path& Eps, CurveFigures& F)
{
    std::ifstream in(Eps);
    std::string line;
    double unit = 1;
    long cx = 0, cy = 0;
    std::vector<TPoint> q;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        if (line.find(" scale") != std::string::npos) {
            w >> unit;
        } else if (line.find("moveto") != std::string::npos) {
            w >> cx >> cy;
        } else if (line.find("rlineto") != std::string::npos) {
            long a, b;
            w >> a >> b;
            cx += a, cy += b;
        } else if (line.find("rcurveto") != std::string::npos) {
            long v[6];
            for (long& x : v)
                w >> x;
            const TPointF p0{cx * unit, cy * unit}, p1{(cx + v[0]) * unit, (cy + v[1]) * unit},
                p2{(cx + v[2]) * unit, (cy + v[3]) * unit}, p3{(cx + v[4]) * unit, (cy + v[5]) * unit};
            cx += v[4], cy += v[5];
            const TPoint a{int(std::lround(p0.X)), int(std::lround(p0.Y))}, b{int(std::lround(p3.X)), int(std::lround(p3.Y))};
            CubicToQuadSpline(p0, p1, p2, p3, a, b, kQuadTolerance, q);
            ++F.curves;
            F.offCurve += q.size();
            F.bound = std::max(F.bound, QuadSplineDeviation(p0, p1, p2, p3, a, b, q));
            F.apart = std::max(F.apart, Apart(p0, p1, p2, p3, a, b, q));
        }
    }
}

struct Build {
    const char* What;
    int Side, Size, Y0;
    std::vector<double> iou;
    size_t points = 0, outlineBytes = 0, pictureBytes = 0, meeting = 0;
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
    CurveFigures curves;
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
            bool meets = false;
            const std::vector<uint8_t> ink = Fill(lib, set, b.Side, kFine / b.Side, n, meets);
            b.meeting += meets;
            b.points += n;
            b.outlineBytes += fs::file_size(dir / "pic" / (sample[i].PicName + ".eps"));
            b.pictureBytes += fs::file_size(dir / "pic" / (sample[i].PicName + ".bmp"));
            b.iou.push_back(IoU(ink, source[i]));
            if (b.Side > 256)
                MeasureCurves(dir / "pic" / (sample[i].PicName + ".eps"), curves);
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
                    "pictures %zu bytes (%zu each); contours overlap or touch in %zu glyphs\n",
                    b.What, mean, worst, v.front(), b.points, static_cast<double>(b.points) / v.size(), b.outlineBytes,
                    b.pictureBytes, b.pictureBytes / v.size(), b.meeting);
    }
    std::printf("curves of the 1024-pixel outlines: %zu, %zu off-curve points (%.2f a curve); the splines stray "
                "at most %.3f units as measured along both curves (%.3f as the reader bounds it), tolerance %.1f\n",
                curves.curves, curves.offCurve, curves.curves ? double(curves.offCurve) / curves.curves : 0.0,
                curves.apart, curves.bound, kQuadTolerance);
    fs::remove_all(dir);
    return 0;
}
