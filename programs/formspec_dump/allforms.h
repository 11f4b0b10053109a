// Every window described as a table, of every library and program: registered in one call, and
// listed as formspec_dump prints them.
#pragma once

#include <string>

namespace formspecall {

// Registers the kinds and windows of the kit, the image view, the light control, the firmware
// update utility, the part-queue viewer and the main program's about box and setup windows (again:
// nothing more).
void RegisterAllForms();

// The listing: a header line, then each registered window's table as "module/form" lines.
std::string DumpAllForms();

}  // namespace formspecall
