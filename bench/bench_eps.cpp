// Reading traced outlines: files per second of ParseEpsPath plus the
// contour thinning (each contour split at "#" into a point list, as the TTX
// writer does it), against plain reading of the same files in the same run.
//
//   bench_eps [data folder] [glyph count]
//
// The first run draws the glyphs of the shipped glyph table with the Song
// font into 256 x 256 pictures (<data>/pic/*.bmp, 32 bits a pixel) and runs
// the real tracer batch over them; later runs reuse the outlines.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_strings.h"

namespace fs = std::filesystem;

namespace {

std::string FontFile(const char* family)
{
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    std::string file;
    FcChar8* f = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &f) == FcResultMatch)
        file = reinterpret_cast<const char*>(f);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pat);
    return file;
}

void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// 32 bits a pixel, bottom row first, fourth byte 0: the picture stage's form.
void WriteBmp(const std::string& path, const std::vector<uint8_t>& grey)
{
    std::string b = "BM";
    const uint32_t size = 256 * 256 * 4;
    Put32(b, 54 + size);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, 256);
    Put32(b, 256);
    b += std::string("\x01\x00\x20\x00", 4);
    Put32(b, 0);
    Put32(b, size);
    for (int i = 0; i < 4; ++i)
        Put32(b, 0);
    for (int row = 255; row >= 0; --row)
        for (int x = 0; x < 256; ++x) {
            const char v = static_cast<char>(grey[static_cast<size_t>(row * 256 + x)]);
            b += v;
            b += v;
            b += v;
            b += '\0';
        }
    std::ofstream(path, std::ios::binary) << b;
}

// Draws the glyphs and traces them; returns false when that is not possible.
bool MakeGlyphSet(const fs::path& data, int count)
{
    fs::create_directories(data / "pic");
    fs::create_directories(data / "tool");
    TStringList table;
    table.LoadFromFile(WinPathFromNative(KQ_SOURCE_DIR "/program/tool/kq2012gdat.dat"));
    CleanList(table);
    const std::string font = FontFile("AR PL UMing CN");
    FT_Library lib;
    FT_Face face;
    if (font.empty() || FT_Init_FreeType(&lib) || FT_New_Face(lib, font.c_str(), 0, &face)) {
        std::fprintf(stderr, "bench_eps: no Song font\n");
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, 256);
    int drawn = 0;
    for (int i = 0; i < table.Count() && drawn < count; ++i) {
        const TTtfGSgn g = ParseGlyphSign(table[i]);
        if (g.PicName.empty() || g.Text == "<nil>")
            continue;
        std::vector<uint8_t> grey(256 * 256, 255);
        int penX = 0;
        for (char16_t ch : AnsiToWide(g.Text)) {
            if (FT_Load_Char(face, ch, FT_LOAD_RENDER))
                continue;
            const FT_Bitmap& bm = face->glyph->bitmap;
            for (unsigned r = 0; r < bm.rows; ++r)
                for (unsigned c = 0; c < bm.width; ++c) {
                    const int x = penX + face->glyph->bitmap_left + static_cast<int>(c);
                    const int y = 220 - face->glyph->bitmap_top + static_cast<int>(r);
                    if (x >= 0 && x < 256 && y >= 0 && y < 256)
                        grey[static_cast<size_t>(y * 256 + x)] = static_cast<uint8_t>(255 - bm.buffer[r * bm.pitch + c]);
                }
            penX += static_cast<int>(face->glyph->advance.x >> 6);
        }
        WriteBmp((data / "pic" / (g.PicName + ".bmp")).string(), grey);
        ++drawn;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    const fs::path script = data / "tool" / "bmp2eps.bat";
    fs::copy_file(KQ_SOURCE_DIR "/program/tool/bmp2eps.bat", script, fs::copy_options::overwrite_existing);
    ::chmod(script.c_str(), 0755);
    std::printf("bench_eps: %d glyph pictures drawn, tracing...\n", drawn);
    const std::string cmd = "'" + script.string() + "' </dev/null >/dev/null";
    const bool traced = std::system(cmd.c_str()) == 0;
    // Only the outlines are measured; the pictures would take 256 KB each.
    for (const auto& e : fs::directory_iterator(data / "pic"))
        if (e.path().extension() == ".bmp")
            fs::remove(e.path());
    return traced;
}

using Clock = std::chrono::steady_clock;

template <class F>
double BestSeconds(int rounds, F&& f)
{
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kq_bench_eps";
    const int count = argc > 2 ? std::atoi(argv[2]) : 100000;
    if (!fs::exists(data / "pic") || fs::is_empty(data / "pic")) {
        if (!MakeGlyphSet(data, count))
            return 1;
    }
    std::vector<std::string> files;
    uint64_t bytes = 0;
    for (const auto& e : fs::directory_iterator(data / "pic"))
        if (e.path().extension() == ".eps") {
            files.push_back(WinPathFromNative(e.path().string()));
            bytes += e.file_size();
        }
    if (files.empty()) {
        std::fprintf(stderr, "bench_eps: no outlines in %s\n", (data / "pic").c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());
    const double n = static_cast<double>(files.size());

    uint64_t sink = 0;
    const double tRead = BestSeconds(3, [&] {
        for (const auto& f : files)
            sink += ReadFileBytes(f).size();
    });
    const double tLoad = BestSeconds(3, [&] {
        TStringList lines;
        for (const auto& f : files) {
            LoadListFile(f, lines, 1);
            sink += static_cast<uint64_t>(lines.Count());
        }
    });
    uint64_t contoursSeen = 0, pointsIn = 0, pointsOut = 0;
    // What the TTX writer does with one file's lines.
    auto readOutline = [&](const TStrings& lines, TStringList& contours, TStringList& points) {
        ParseEpsPath(lines, contours);
        for (int i = 0; i < contours.Count(); ++i) {
            points.Clear();
            const std::string& c = contours[i];
            size_t start = 0;
            for (size_t p; (p = c.find('#', start)) != std::string::npos; start = p + 1)
                points.Add(c.substr(start, p - start));
            points.Add(c.substr(start));
            pointsIn += static_cast<uint64_t>(points.Count());
            SimplifyPointList(points);
            pointsOut += static_cast<uint64_t>(points.Count());
        }
        contoursSeen += static_cast<uint64_t>(contours.Count());
    };
    const double tParse = BestSeconds(3, [&] {
        contoursSeen = pointsIn = pointsOut = 0;
        TStringList lines, contours, points;
        for (const auto& f : files) {
            LoadListFile(f, lines, 1);
            readOutline(lines, contours, points);
        }
    });
    std::vector<TStringList> loaded(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        LoadListFile(files[i], loaded[i], 1);
    const double tParseOnly = BestSeconds(3, [&] {
        contoursSeen = pointsIn = pointsOut = 0;
        TStringList contours, points;
        for (const auto& lines : loaded)
            readOutline(lines, contours, points);
    });

    std::printf("bench_eps: %zu outline files, %.1f KB on average, %llu contours, %llu -> %llu points\n",
                files.size(), static_cast<double>(bytes) / n / 1024.0,
                static_cast<unsigned long long>(contoursSeen), static_cast<unsigned long long>(pointsIn),
                static_cast<unsigned long long>(pointsOut));
    std::printf("  plain read (bytes)             %10.0f files/s\n", n / tRead);
    std::printf("  read as a list (mode 1)        %10.0f files/s\n", n / tLoad);
    std::printf("  list + contours + thinning     %10.0f files/s\n", n / tParse);
    std::printf("  contours + thinning alone      %10.0f files/s (lines already in memory)\n", n / tParseOnly);
    std::printf("  ratio, contours + thinning alone to plain read   %6.2f x (target <= 3)\n", tParseOnly / tRead);
    std::printf("  ratio, list + contours + thinning to list read   %6.2f x (target <= 3)\n", tParse / tLoad);
    std::printf("  ratio, list + contours + thinning to plain read  %6.2f x\n", tParse / tRead);
    return sink == 0xFFFFFFFFFFFFFFFFull ? 2 : 0;
}
