// Reading traced outlines, against plain read(2) of the same files in the
// same run: the whole path the TTX writer takes (read, contours, thinning),
// the outline frame check over the same folder, and for comparison the same
// work through the list routines (a string per line and per point).
//
//   bench_eps [program folder] [pairs]
//
//   program folder  a folder (relative or full) that holds, or is made to
//                   hold, tool/ and pic/ (default: kq_bench_program in TMPDIR)
//   pairs           floor and subject runs of each figure, at least 3 (default 5)
//
// The first run fills the folder's pic/ with the pictures of the shipped
// glyph table (the picture stage) and their outlines (the tracer batch);
// later runs reuse them.
#include <cstdio>
#include <cstdlib>

#include "bench/BenchSupport.h"
#include "pipeline/ContourString.h"

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    fs::path dir;
    int pairs = 0;
    bench::ProgramFolderFromArgs("bench_eps", "tool/ and pic/ with the traced outlines", argc, argv, dir, pairs);
    const std::vector<std::string> files = bench::FilesWithExt(dir / "pic", ".eps");
    if (files.empty())
        bench::Fail("bench_eps", "no outlines in " + (dir / "pic").string());
    std::vector<std::string> winFiles;
    for (const auto& f : files)
        winFiles.push_back(WinPathFromNative(f));

    std::vector<char> buf(1 << 20);
    size_t bytes = 0;
    auto floor = [&] { bytes = bench::PlainReads(files, buf); };
    auto nothing = [] {};

    uint64_t contours = 0, pointsIn = 0, pointsOut = 0;
    TContourSet set;
    auto wholePath = [&] {
        contours = pointsIn = pointsOut = 0;
        for (const auto& f : winFiles) {
            ReadEpsFile(f, set);
            for (size_t c = 0; c < set.Count(); ++c)
                ForEachKeptPoint(set.Points.data() + set.Begin(c), set.End(c) - set.Begin(c),
                                 [&](size_t) { ++pointsOut; });
            contours += set.Count();
            pointsIn += set.Points.size();
        }
    };
    uint64_t sink = 0;
    auto lists = [&] {
        TStringList lines, cs, points;
        for (const auto& f : winFiles) {
            LoadListFile(f, lines, 1);
            ParseEpsPath(lines, cs);
            for (int c = 0; c < cs.Count(); ++c) {
                points.SetText(ReplaceStr(cs[c], "#", "\r\n"));
                SimplifyPointList(points);
                sink += static_cast<uint64_t>(points.Count());
            }
        }
    };
    TMemoryMemo memo;
    const std::string picDir = SysEnv.AppDir + "pic\\";
    int frameFiles = 0;
    std::string frameSummary;
    auto frame = [&] {
        frameSummary = CheckVecFrame(picDir, memo);
        // The check leaves the counter at the number of files it read.
        frameFiles = SysEnv.LogCounter;
    };

    bench::Figure whole{"outline read + parse + thinning", "<= 2 x"};
    bench::Figure check{"outline frame check (CheckVecFrame)", "<= 3 x"};
    bench::Figure listed{"the same through list routines", "-"};
    bench::Measure(whole, pairs, floor, wholePath, nothing);
    bench::Measure(check, pairs, floor, frame, nothing);
    bench::Measure(listed, pairs, floor, lists, nothing);

    if (bytes == 0 || contours == 0 || pointsIn == 0)
        bench::Fail("bench_eps", "the outlines of " + (dir / "pic").string() + " gave " + std::to_string(bytes) +
                                     " bytes, " + std::to_string(contours) + " contours: nothing to measure");
    if (frameFiles != static_cast<int>(files.size()))
        bench::Fail("bench_eps", "the frame check read " + std::to_string(frameFiles) + " of " +
                                     std::to_string(files.size()) + " outline files");
    std::printf("bench_eps: %zu outline files, %.1f MB, %llu contours, %llu -> %llu points; frame check %d files, "
                "%s; %d pairs\n",
                files.size(), static_cast<double>(bytes) / 1e6, static_cast<unsigned long long>(contours),
                static_cast<unsigned long long>(pointsIn), static_cast<unsigned long long>(pointsOut), frameFiles,
                frameSummary.c_str(), pairs);
    bench::Print(whole);
    bench::Print(check);
    bench::Print(listed);
    return sink == 1 ? 2 : 0;
}
