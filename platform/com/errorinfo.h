// Per-thread error information: a failing method describes its failure, and the caller on the
// same thread picks the description up.
#pragma once
#include <string>

#include "platform/com/comptr.h"

NV_EXPORT HRESULT CreateErrorInfo(ICreateErrorInfo** out);
// Replaces the calling thread's error information (null clears it).
NV_EXPORT HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
// Hands the calling thread's error information over and clears it; S_FALSE when there is none.
NV_EXPORT HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** out);

namespace nvcom {

struct ErrorDetails {
    GUID guid = GUID_NULL;
    std::string source;
    std::string description;
    std::string helpFile;
    DWORD helpContext = 0;
};

// Takes the calling thread's error information; false when there is none.
NV_EXPORT bool takeErrorInfo(ErrorDetails* out);

}  // namespace nvcom
