// Built by scripts/install_test.sh against an installed suite only (its headers and libraries):
// creates the coordinator by its class id, as any client program does.
//   install_check          exit 0 when the coordinator was made
//   install_check absent   exit 0 when it could not be made because its class is not registered
#include <cstdio>
#include <cstring>

#include "platform/com/cocreate.h"
#include "tamsyn/IDvCoordinator.h"

int main(int argc, char** argv) {
    const bool wantAbsent = argc > 1 && std::strcmp(argv[1], "absent") == 0;
    CoInitialize(nullptr);
    nvcom::ComPtr<IDvCoordinator> coordinator;
    const HRESULT hr = nvcom::createByClsid(CLSID_DvCoordinator, &coordinator);
    int status = 1;
    if (SUCCEEDED(hr) && coordinator) {
        std::printf("install_check: created the coordinator\n");
        status = wantAbsent ? 1 : 0;
    } else {
        std::printf("install_check: %s\n", nvcom::creationFailureText(CLSID_DvCoordinator, hr).c_str());
        status = wantAbsent && hr == REGDB_E_CLASSNOTREG ? 0 : 1;
    }
    coordinator.reset();
    CoUninitialize();
    return status;
}
