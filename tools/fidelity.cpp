// How closely a built font draws the glyph pictures it was built from.
//
//   fidelity <program folder> [font] [montage.png]
//
// For every glyph of the folder's glyph table that has a picture, FreeType
// draws the glyph of the same name from the font (default data/kq/kq2012.ttf)
// a unit a pixel, placed where the settings' q_xsp and q_ysp put the
// pictures' origin, and its ink is
// compared with the picture's (threshold 128): intersection over union, as
// placed and at the best shift of at most 2 pixels. Prints the mean and the
// worst 1 % (the first percentile) of both, and the worst glyphs; the
// montage (default data/fidelity.png) shows the 20 worst, each as picture,
// font and difference (black both, red picture only, blue font only).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "platform/FileIO.h"
#include "platform/GR32.h"
#include "toolkit/mq3sys.h"
#include "tools/fidelity_core.h"

namespace fs = std::filesystem;
using namespace fidelity;

namespace {

struct Result {
    std::string name;
    std::string picture;   // native path
    Score score;
};

double Percentile1(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 100];
}

double Mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

void PutTile(TBitmap32& out, int left, int top, const Result& r, const FontRenderer& font)
{
    TBitmap32 pic;
    LoadGraphicFile(WinPathFromNative(r.picture), pic);
    const Mask picInk = PictureInk(pic);
    Mask glyphInk;
    std::vector<uint8_t> coverage;
    font.Draw(r.name, glyphInk, &coverage);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            out.SetPixel(left + x, top + y, x < pic.Width() && y < pic.Height() ? pic.Pixel(x, y) | 0xFF000000u : 0xFFFFFFFFu);
            const uint32_t g = 255u - coverage[static_cast<size_t>(y) * kSize + static_cast<size_t>(x)];
            out.SetPixel(left + kSize + x, top + y, 0xFF000000u | g << 16 | g << 8 | g);
            const bool a = picInk.Get(x, y), b = glyphInk.Get(x, y);
            out.SetPixel(left + 2 * kSize + x, top + y,
                         a && b ? 0xFF000000u : a ? 0xFFE00000u : b ? 0xFF0040E0u : 0xFFFFFFFFu);
        }
    char label[160];
    std::snprintf(label, sizeof label, "%s  %.3f  (%.3f at %+d,%+d)", r.name.c_str(), r.score.iou, r.score.shifted,
                  r.score.dx, r.score.dy);
    out.Textout(left, top - 18, label);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <program folder> [font] [montage.png]\n", argv[0]);
        return 2;
    }
    const std::string app = fs::canonical(argv[1]).string();
    const std::string fontPath = argc > 2 ? argv[2] : app + "/data/kq/kq2012.ttf";
    const std::string montage = argc > 3 ? argv[3] : app + "/data/fidelity.png";
    try {
        // Where the pictures put the font's origin: the outline offsets of
        // the folder's settings.
        TStringList settings;
        LoadListFile(WinPathFromNative(app + "/tool/kq2012.ini"), settings, 1);
        const FontRenderer font(fontPath, -ListValueInt(settings, "q_xsp"), 256 + ListValueInt(settings, "q_ysp"));
        TStringList table;
        LoadListFile(WinPathFromNative(app + "/tool/kq2012gdat.dat"), table, 1);
        std::vector<Result> results;
        int noPicture = 0, notInFont = 0;
        TBitmap32 pic;
        Mask glyphInk;
        for (int i = 0; i < table.Count(); ++i) {
            const TTtfGSgn g = ParseGlyphSign(table[i]);
            const std::string picture = app + "/pic/" + g.PicName + ".bmp";
            if (g.Text == "<nil>" || g.PicName.empty() || !fs::exists(picture)) {
                ++noPicture;
                continue;
            }
            LoadGraphicFile(WinPathFromNative(picture), pic);
            Result r{g.GlyphName, picture, {}};
            if (font.Draw(g.GlyphName, glyphInk))
                r.score = Compare(PictureInk(pic), glyphInk);
            else
                ++notInFont;
            results.push_back(r);
        }
        std::vector<double> placed, shifted;
        for (const auto& r : results) {
            placed.push_back(r.score.iou);
            shifted.push_back(r.score.shifted);
        }
        std::printf("font %s: %zu glyphs compared, %d without picture, %d missing from the font\n", fontPath.c_str(),
                    results.size(), noPicture, notInFont);
        std::printf("IoU as placed:          mean %.4f  worst 1 %% %.4f  lowest %.4f\n", Mean(placed),
                    Percentile1(placed), placed.empty() ? 0 : *std::min_element(placed.begin(), placed.end()));
        std::printf("IoU at best shift <= 2: mean %.4f  worst 1 %% %.4f  lowest %.4f\n", Mean(shifted),
                    Percentile1(shifted), shifted.empty() ? 0 : *std::min_element(shifted.begin(), shifted.end()));

        // A shift shared by many glyphs is a fault of placement, not of shape.
        std::map<std::pair<int, int>, int> shifts;
        for (const auto& r : results)
            ++shifts[{r.score.dx, r.score.dy}];
        std::printf("best shifts (right, down: glyphs):");
        for (const auto& [shift, n] : shifts)
            std::printf(" %+d,%+d: %d", shift.first, shift.second, n);
        std::printf("\n");

        std::stable_sort(results.begin(), results.end(),
                         [](const Result& a, const Result& b) { return a.score.iou < b.score.iou; });
        const int worst = std::min<int>(20, static_cast<int>(results.size()));
        std::printf("worst glyphs:");
        for (int i = 0; i < worst; ++i)
            std::printf(" %s %.3f", results[i].name.c_str(), results[i].score.iou);
        std::printf("\n");
        if (worst > 0) {
            const int tileW = 3 * kSize + 24, tileH = kSize + 24;
            TBitmap32 out;
            out.SetSize(2 * tileW, ((worst + 1) / 2) * tileH);
            out.Clear(0xFFFFFFFF);
            out.Font.Name = "DejaVu Sans";
            out.Font.Size = 9;
            for (int i = 0; i < worst; ++i)
                PutTile(out, (i % 2) * tileW + 8, (i / 2) * tileH + 20, results[i], font);
            fs::remove(montage);
            SaveGraphicFile(WinPathFromNative(montage), out);
            std::printf("montage of the worst %d: %s\n", worst, montage.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fidelity: %s\n", e.what());
        return 1;
    }
    return 0;
}
