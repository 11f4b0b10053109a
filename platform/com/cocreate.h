// Creating objects by class identifier. A class is found under the registry's classes root,
// CLSID\{...}\InprocServer32 (default value: the module's path); the module is loaded with
// dlopen and its DllGetClassObject asked for the class factory. So registration matters, as it
// does on Windows: an unregistered class cannot be created.
#pragma once
#include <string>

#include "platform/com/comptr.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_ALL = 0x17;

using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

NV_EXPORT HRESULT CoInitialize(void* reserved);
NV_EXPORT void CoUninitialize();
NV_EXPORT HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** ppv);
NV_EXPORT HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** ppv);
// Unloads modules whose DllCanUnloadNow says S_OK.
NV_EXPORT void CoFreeUnusedLibraries();
// Nothing to run for in-process objects; kept because callers follow the usual creation steps.
NV_EXPORT HRESULT OleRun(IUnknown* unknown);
// The version-dependent ProgID registered for a class (REGDB_E_CLASSNOTREG when none).
NV_EXPORT HRESULT ProgIDFromCLSID(REFCLSID clsid, std::string* progId);
NV_EXPORT HRESULT CLSIDFromProgID(const char* progId, CLSID* clsid);

namespace nvcom {

// Loads a module by path and calls one of its exported entry points (DllRegisterServer ...); the
// module stays loaded until the process ends.
NV_EXPORT HRESULT callModuleEntry(const std::string& modulePath, const char* entry);

// What a person is told when an object of clsid could not be made (hr from CoCreateInstance or
// CoGetClassObject): the code, and for a class that is not registered (REGDB_E_CLASSNOTREG) or
// whose registered module will not load, that it is so and how to register the module: the
// command names module (the path of the module that serves the class) when the caller knows it,
// and registrar (the registration program, by its path where the caller knows where it lies).
NV_EXPORT std::string creationFailureText(REFCLSID clsid, HRESULT hr, const std::string& module = {},
                                          const std::string& registrar = "nvregsvr");

template <class I>
HRESULT createByClsid(REFCLSID clsid, ComPtr<I>* out) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, I::IID_, out->putVoid());
}

// The server's own way of making an inner object: CoCreateInstance for IUnknown, OleRun, then
// QueryInterface for the interface kept.
template <class I>
HRESULT createInner(REFCLSID clsid, ComPtr<I>* out) {
    ComPtr<IUnknown> unk;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IUnknown::IID_, unk.putVoid());
    if (FAILED(hr)) return hr;
    hr = OleRun(unk.get());
    if (FAILED(hr)) return hr;
    return unk->QueryInterface(I::IID_, out->putVoid());
}

}  // namespace nvcom
