// The TTX stage on the full shipped glyph table, against the floor of plain
// read(2) of the same pictures and outlines plus a plain write(2) of the
// same document bytes, in the same run; and its two reading parts apart:
// the horizontal metrics (every picture loaded and measured) and the glyph
// outlines (every outline read, thinned and written as XML).
//
//   bench_ttx [program folder] [pairs]
//
//   program folder  a folder (relative or full) that holds, or is made to
//                   hold, tool/, pic/ and data/ (default: kq_bench_program in TMPDIR)
//   pairs           floor and subject runs of each figure, at least 3 (default 5)
//
// The first run fills the folder's pic/ with the pictures of the shipped
// glyph table (the picture stage) and their outlines (the tracer batch);
// later runs reuse them.
#include <cstdio>
#include <cstdlib>

#include "bench/BenchSupport.h"

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    fs::path dir;
    int pairs = 0;
    bench::ProgramFolderFromArgs("bench_ttx", "tool/, pic/ with pictures and outlines, and data/", argc, argv, dir, pairs);
    const std::vector<std::string> pictures = bench::FilesWithExt(dir / "pic", ".bmp");
    const std::vector<std::string> outlines = bench::FilesWithExt(dir / "pic", ".eps");
    std::vector<std::string> both = pictures;
    both.insert(both.end(), outlines.begin(), outlines.end());
    TStringList table;
    LoadListFile(SysEnv.AppDir + "tool\\kq2012gdat.dat", table, 1);

    if (table.Count() == 0 || pictures.empty() || outlines.empty())
        bench::Fail("bench_ttx", "nothing to measure in " + dir.string() + ": " + std::to_string(table.Count()) +
                                     " table lines, " + std::to_string(pictures.size()) + " pictures, " +
                                     std::to_string(outlines.size()) + " outlines");
    TMemoryMemo memo;
    const fs::path doc = dir / "data" / "kq2012.ttx";
    const fs::path floorDoc = dir / "data" / "floor.ttx";
    try {
        WriteTtx("data\\kq2012.ttx", memo);
    } catch (const std::exception& e) {
        bench::Fail("bench_ttx", std::string("the TTX stage failed: ") + e.what());
    }
    const std::string bytes = ReadFileBytes(WinPathFromNative(doc.string()), fs::file_size(doc));
    auto removeDocs = [&] {
        fs::remove(doc);
        fs::remove(floorDoc);
    };

    std::vector<char> buf(1 << 20);
    size_t readBytes = 0;
    auto floor = [&] {
        readBytes = bench::PlainReads(both, buf);
        bench::PlainWrite(floorDoc.string(), bytes);
    };
    auto stage = [&] { WriteTtx("data\\kq2012.ttx", memo); };
    auto pictureReads = [&] { bench::PlainReads(pictures, buf); };
    auto outlineReads = [&] { bench::PlainReads(outlines, buf); };
    size_t sink = 0;
    auto hmtx = [&] { sink += BuildGlyphTableLines(30, table).size(); };
    auto glyf = [&] {
        for (int i = 0; i < table.Count(); ++i)
            sink += GlyfEntry(table[i], ".eps").size();
    };
    auto nothing = [] {};
    if (bytes.empty())
        bench::Fail("bench_ttx", "the TTX stage wrote an empty document");

    bench::Figure whole{"TTX stage (WriteTtx)", "<= 2 x"};
    bench::Figure metrics{"  horizontal metrics, against picture reads", "-"};
    bench::Figure outlinesFig{"  glyph outlines, against outline reads", "-"};
    bench::Measure(whole, pairs, floor, stage, removeDocs);
    bench::Measure(metrics, pairs, pictureReads, hmtx, nothing);
    bench::Measure(outlinesFig, pairs, outlineReads, glyf, nothing);

    std::printf("bench_ttx: %d table lines, %zu pictures, %zu outlines, %.1f MB read, document %.1f MB; %d pairs\n",
                table.Count(), pictures.size(), outlines.size(), static_cast<double>(readBytes) / 1e6,
                static_cast<double>(bytes.size()) / 1e6, pairs);
    bench::Print(whole);
    bench::Print(metrics);
    bench::Print(outlinesFig);
    return sink == 1 ? 2 : 0;
}
