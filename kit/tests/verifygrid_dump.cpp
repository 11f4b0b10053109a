// verifygrid_dump <report file>: reads one report in the report file form, hands it through the
// object model's report objects to a VerifyReportGrid offscreen and prints the page it shows as the
// listing of support/verifygrid_listing.h (one cell a line), so pages can be checked against cell
// tables kept outside the code. A test program: it registers the object model of this build in a
// registry folder of its own, removed when it ends.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "cyclereport/ccyclereport.h"
#include "cyclereport/xfer_report.h"
#include "kit/tests/support/verifygrid_listing.h"
#include "kit/verifygrid.h"
#include "platform/com/cocreate.h"
#include "forms/core/runtimeerror.h"
#include "tamsyn/tamsyn_ids.h"
#include "testsupport/testmain_folders.h"
#include "testsupport/testsupport.h"

namespace {

int usage(std::FILE* to) {
    std::fputs("usage: verifygrid_dump <report file>\n"
               "Prints the verification grid page the report shows: a line of rows, columns, fixed rows,\n"
               "fixed columns and page index, then one line per cell: row, column, text, alignment,\n"
               "bold 0/1 and background (N, F, G, Y, R or 0xBBGGRR), tab-separated.\n",
               to);
    return to == stdout ? 0 : 2;
}

// The report in the file as a cycle report object; null (with a message) when it cannot be made.
nvcom::ComPtr<IDvCycleReport> readReport(const char* path) {
    auto* holder = new CCycleReport(true);
    nvcom::ComPtr<IDvCycleReport> report;
    if (!holder->AllocRecord() || !FileToReport(path, holder->Record())) {
        std::fprintf(stderr, "verifygrid_dump: %s is no readable report file\n", path);
    } else if (FAILED(nvcom::createByClsid(CLSID_DvCycleReport, &report)) ||
               FAILED(report->_SetFromData(reinterpret_cast<LONG_PTR>(holder)))) {
        std::fprintf(stderr, "verifygrid_dump: the object model made no report of %s\n", path);
        report = nullptr;
    }
    holder->Release();
    return report;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return usage(stdout);
    if (argc != 2) return usage(stderr);
    testsupport::TestFolders folders;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const std::string server = testsupport::binDir() + "/libtamsyn.so";
    if (FAILED(nvcom::callModuleEntry(server, "DllRegisterServer"))) {
        std::fprintf(stderr, "verifygrid_dump: cannot register %s\n", server.c_str());
        return 1;
    }
    const nvcom::ComPtr<IDvCycleReport> report = readReport(argv[1]);
    if (!report) return 1;
    zelkit::VerifyReportGrid grid;
    const HRESULT hr = grid.NewRecord(report.get());
    if (FAILED(hr)) {
        const nvforms::RuntimeError e = nvforms::RuntimeErrorFromHResult(hr);
        std::fprintf(stderr, "verifygrid_dump: NewRecord failed: 0x%08X %s\n", static_cast<unsigned>(hr),
                     e.description().c_str());
    }
    std::cout << vgtest::ListShown(grid);
    return FAILED(hr) ? 1 : 0;
}
