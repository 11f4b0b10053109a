// Writes and reads a 1280 x 1024 8-bit camera-like image as uncompressed TIFF, LZW TIFF and BMP
// with the library, and does the same TIFF work with libtiff as the reference (same strip size,
// same compression, no predictor). BMP has no libtiff counterpart; its references are the plain
// write and read of the same file's bytes in one call each (the I/O floor; the read into a buffer
// on a cache line and into one across the lines, see kLine), and the plain write made under a
// temporary name and renamed onto the name, as the library makes every file (libtiff writes the
// name directly). Throughput is image bytes per second of wall time (the writes include handing the
// file to the system). Files go to tmpfs (/dev/shm) when there is one, and every write makes a
// fresh file: rewriting one name would wait for the previous version's writeback on a disk file
// system and measure the disk instead.
// At the end each case is printed as the ratio of our speed to its peer's (above 1: ours faster),
// from the medians when the runs are repeated. On a shared machine, repeat and interleave them so
// both sides of a pair meet the same load:
//
//   imgfile2_bench [--benchmark_filter=...] [--benchmark_repetitions=7 --benchmark_enable_random_interleaving=true]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "imgfile2/imagefile.h"

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 1024;
constexpr uint32_t kRowsPerStrip = 10000 / kWidth;  // what the library's writer chooses

// A camera-like picture: smooth background, a printed code of sharp edges, sensor noise.
const std::vector<uint8_t>& Picture() {
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight);
        uint32_t seed = 1;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                seed = seed * 1103515245u + 12345u;
                int v = 90 + static_cast<int>((x + y) / 20);
                if (x > 400 && x < 880 && y > 300 && y < 780 && (((x - 400) / 24 + (y - 300) / 24 * 7) % 3 == 0)) v = 30;
                v += static_cast<int>((seed >> 16) % 9) - 4;
                p[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        return p;
    }();
    return pixels;
}

tagBASEIMGINFO Info() {
    tagBASEIMGINFO i{};
    i.width = kWidth;
    i.height = kHeight;
    i.pitch = kWidth;
    i.bitsPerPixel = 8;
    i.dataSize = kWidth * kHeight;
    i.pixels = const_cast<BYTE*>(Picture().data());
    return i;
}

// The benchmark's scratch folder, removed at exit.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        char shm[] = "/dev/shm/imgbench-XXXXXX";
        char tmp[] = "/tmp/imgbench-XXXXXX";
        if (mkdtemp(shm)) path = shm;
        else if (mkdtemp(tmp)) path = tmp;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

const ScratchDir& Scratch() {
    static const ScratchDir dir;
    return dir;
}

std::string TempName(const char* ext) { return Scratch().path + "/image" + ext; }

// A name not used before in this run; the file written under it is removed outside the timing.
struct FreshFiles {
    std::string last;
    const char* ext;
    explicit FreshFiles(const char* e) : ext(e) {}
    std::string Next() {
        static unsigned long counter = 0;
        last = Scratch().path + "/w" + std::to_string(++counter) + ext;
        return last;
    }
    void Drop(benchmark::State& state) {
        state.PauseTiming();
        std::remove(last.c_str());
        state.ResumeTiming();
    }
};

void Done(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

// ---- the library

void OursWrite(benchmark::State& state, const char* ext, int compression) {
    FreshFiles files(ext);
    tagBASEIMGINFO info = Info();
    for (auto _ : state) {
        const std::string path = files.Next();
        long hr = compression ? TiffFileWrite(path.c_str(), &info, compression, 1) : ImageFileWrite(path.c_str(), &info);
        if (hr < 0) state.SkipWithError("write failed");
        files.Drop(state);
    }
    Done(state);
}

void OursRead(benchmark::State& state, const char* ext, int compression) {
    const std::string path = TempName(ext);
    tagBASEIMGINFO info = Info();
    if ((compression ? TiffFileWrite(path.c_str(), &info, compression, 1) : ImageFileWrite(path.c_str(), &info)) < 0)
        state.SkipWithError("write failed");
    for (auto _ : state) {
        tagBASEIMGINFO got{};
        if (ImageFileRead(path.c_str(), &got) < 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(got.pixels);
        std::free(got.pixels);
    }
    Done(state);
}

// ---- libtiff

void TiffSilence() {
    TIFFSetWarningHandler(nullptr);
}

bool LibtiffWriteOnce(const std::string& path, uint16_t compression) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    const uint8_t* p = Picture().data();
    bool ok = true;
    for (uint32_t s = 0, row = 0; row < kHeight; ++s, row += kRowsPerStrip) {
        const uint32_t rows = row + kRowsPerStrip <= kHeight ? kRowsPerStrip : kHeight - row;
        if (TIFFWriteEncodedStrip(t, s, const_cast<uint8_t*>(p + static_cast<size_t>(row) * kWidth),
                                  static_cast<tmsize_t>(rows) * kWidth) < 0)
            ok = false;
    }
    TIFFClose(t);
    return ok;
}

void LibtiffWrite(benchmark::State& state, uint16_t compression) {
    TiffSilence();
    FreshFiles files(".ref.tif");
    for (auto _ : state) {
        if (!LibtiffWriteOnce(files.Next(), compression)) state.SkipWithError("libtiff write failed");
        files.Drop(state);
    }
    Done(state);
}

void LibtiffRead(benchmark::State& state, uint16_t compression) {
    TiffSilence();
    const std::string path = TempName(".ref.tif");
    if (!LibtiffWriteOnce(path, compression)) state.SkipWithError("libtiff write failed");
    for (auto _ : state) {
        TIFF* t = TIFFOpen(path.c_str(), "r");
        if (!t) {
            state.SkipWithError("libtiff open failed");
            break;
        }
        uint8_t* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(kWidth) * kHeight));
        const tstrip_t strips = TIFFNumberOfStrips(t);
        tmsize_t at = 0;
        for (tstrip_t s = 0; s < strips; ++s) {
            tmsize_t n = TIFFReadEncodedStrip(t, s, out + at, -1);
            if (n < 0) state.SkipWithError("libtiff read failed");
            at += n;
        }
        benchmark::DoNotOptimize(out);
        std::free(out);
        TIFFClose(t);
    }
    Done(state);
}

// ---- plain bytes (the floor for BMP)

// Where a buffer starts against the 64-byte cache lines decides how fast the system copies
// between it and a file: a copy whose source and destination lie at the same place in their
// lines runs about an eighth faster than one whose do not. A BMP file's rows start at byte 1078,
// 54 bytes into a line, and no buffer from the allocator (16-byte steps) lies there, so the
// library's reads and writes of rows always copy across the lines; a plain read or write of the
// whole file copies along them only when its buffer happens to start on a line. The plain side's
// buffers are therefore placed on purpose, never where the allocator happens to put them (which
// moved its figures with unrelated changes of the program): on a line (the plain copy at its
// best), or 16 bytes past one (across the lines, as the rows of a BMP file always are).
constexpr size_t kLine = 64, kOffLine = 16;

uint8_t* AllocatePlaced(size_t size, size_t offset, uint8_t** block) {
    *block = static_cast<uint8_t*>(std::aligned_alloc(kLine, (size + offset + kLine - 1) / kLine * kLine));
    return *block ? *block + offset : nullptr;
}

// The bytes of the BMP file the library writes for the picture (headers, colour table, rows
// bottom up), starting on a cache line: what the plain writes write and the plain reads read, so
// both sides move the same bytes. The plain side goes straight to the system, one call for all
// the bytes: stdio would split a size that is no multiple of its block into two calls, a floor
// that moved with the size.
struct Bytes {
    uint8_t* block = nullptr;
    uint8_t* data = nullptr;
    size_t size = 0;
};

const Bytes& BmpBytes() {
    static const Bytes bytes = [] {
        os_buffer buffer;
        tagBASEIMGINFO info = Info();
        if (ImageFileWrite(&buffer, IMGDEF_BMP, &info) < 0) std::abort();
        Bytes b;
        b.size = buffer.size();
        b.data = AllocatePlaced(b.size, 0, &b.block);
        if (!b.data) std::abort();
        std::memcpy(b.data, buffer.data(), b.size);
        return b;
    }();
    return bytes;
}

bool WriteAll(int fd) {
    const Bytes& bytes = BmpBytes();
    return fd >= 0 && ::write(fd, bytes.data, bytes.size) == static_cast<ssize_t>(bytes.size);
}

void PlainWrite(benchmark::State& state) {
    FreshFiles files(".raw");
    for (auto _ : state) {
        const int fd = ::open(files.Next().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const bool ok = WriteAll(fd);
        if (fd >= 0) ::close(fd);
        if (!ok) state.SkipWithError("plain write failed");
        files.Drop(state);
    }
    Done(state);
}

// The plain write as a careful writer makes it: a new file under a temporary name of its own
// (O_EXCL, no link followed), written, closed, and renamed onto the name asked for. What the
// library's writer does for every file, so the pair compares the same work.
void PlainWriteRename(benchmark::State& state) {
    FreshFiles files(".raw");
    for (auto _ : state) {
        const std::string name = files.Next();
        const std::string temp = name + ".tmp";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        const bool ok = WriteAll(fd);
        if (fd >= 0) ::close(fd);
        if (!ok || ::rename(temp.c_str(), name.c_str()) != 0) state.SkipWithError("plain write failed");
        files.Drop(state);
    }
    Done(state);
}

// A plain reader of a file of unknown size: open, its size, a buffer of that size, one read. The
// buffer starts `offset` bytes past a cache line (see kLine).
void PlainRead(benchmark::State& state, size_t offset) {
    const std::string path = TempName(".raw");
    const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (!WriteAll(made)) state.SkipWithError("plain write failed");
    if (made >= 0) ::close(made);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            state.SkipWithError("plain read failed");
            break;
        }
        uint8_t* block = nullptr;
        uint8_t* out = AllocatePlaced(static_cast<size_t>(st.st_size), offset, &block);
        if (!out || ::read(fd, out, static_cast<size_t>(st.st_size)) != st.st_size) state.SkipWithError("plain read failed");
        benchmark::DoNotOptimize(out);
        std::free(block);
        ::close(fd);
    }
    Done(state);
}

// Keeps the speed of every case (the median when repeated) besides printing the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> speed;  // run name -> bytes per second
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Aggregate && !median) continue;
            auto it = r.counters.find("bytes_per_second");
            if (it == r.counters.end()) continue;
            std::string name = r.run_name.str();
            if (median || !speed.count(name)) speed[name] = it->second;
        }
    }
};

double Find(const std::map<std::string, double>& speed, const std::string& prefix) {
    for (const auto& [name, v] : speed)
        if (name.rfind(prefix, 0) == 0) return v;
    return 0;
}

void PrintRatios(const std::map<std::string, double>& speed) {
    struct Pair {
        const char* what;
        const char* ours;
        const char* peer;
        const char* peerName;
    };
    const Pair pairs[] = {
        {"TIFF uncompressed write", "OursWrite/tiff_none", "LibtiffWrite/tiff_none", "libtiff"},
        {"TIFF LZW write", "OursWrite/tiff_lzw", "LibtiffWrite/tiff_lzw", "libtiff"},
        {"BMP write", "OursWrite/bmp", "PlainWrite", "a plain write of the same bytes"},
        {"BMP write", "OursWrite/bmp", "PlainWriteRename", "the same write under a temporary name, renamed"},
        {"TIFF uncompressed read", "OursRead/tiff_none", "LibtiffRead/tiff_none", "libtiff"},
        {"TIFF LZW read", "OursRead/tiff_lzw", "LibtiffRead/tiff_lzw", "libtiff"},
        {"BMP read", "OursRead/bmp", "PlainRead/on_line", "a plain read of the same bytes, buffer on a cache line"},
        {"BMP read", "OursRead/bmp", "PlainRead/off_line", "the same, buffer across the lines as BMP rows are"},
    };
    std::printf("\nOur speed / peer's speed (above 1: ours faster), files on %s:\n", Scratch().path.c_str());
    for (const Pair& p : pairs) {
        const double ours = Find(speed, p.ours), peer = Find(speed, p.peer);
        if (ours <= 0 || peer <= 0) continue;
        std::printf("  %-24s %5.2f  (against %s)\n", p.what, ours / peer, p.peerName);
    }
}

}  // namespace

BENCHMARK_CAPTURE(OursWrite, tiff_none, ".tif", 0)->UseRealTime();
BENCHMARK_CAPTURE(LibtiffWrite, tiff_none, static_cast<uint16_t>(COMPRESSION_NONE))->UseRealTime();
BENCHMARK_CAPTURE(OursWrite, tiff_lzw, ".tif", 5)->UseRealTime();
BENCHMARK_CAPTURE(LibtiffWrite, tiff_lzw, static_cast<uint16_t>(COMPRESSION_LZW))->UseRealTime();
BENCHMARK_CAPTURE(OursWrite, bmp, ".bmp", 0)->UseRealTime();
BENCHMARK(PlainWrite)->UseRealTime();
BENCHMARK(PlainWriteRename)->UseRealTime();
BENCHMARK_CAPTURE(OursRead, tiff_none, ".tif", 0)->UseRealTime();
BENCHMARK_CAPTURE(LibtiffRead, tiff_none, static_cast<uint16_t>(COMPRESSION_NONE))->UseRealTime();
BENCHMARK_CAPTURE(OursRead, tiff_lzw, ".tif", 5)->UseRealTime();
BENCHMARK_CAPTURE(LibtiffRead, tiff_lzw, static_cast<uint16_t>(COMPRESSION_LZW))->UseRealTime();
BENCHMARK_CAPTURE(OursRead, bmp, ".bmp", 0)->UseRealTime();
BENCHMARK_CAPTURE(PlainRead, on_line, size_t{0})->UseRealTime();
BENCHMARK_CAPTURE(PlainRead, off_line, kOffLine)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter.speed);
    benchmark::Shutdown();
    return 0;
}
