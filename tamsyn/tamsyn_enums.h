// Enumerations of the TAMSYNLib type library (all 32-bit).
#pragma once
#include <cstdint>

#include "cyclereport/verifyreport.h"

enum EOnlineStatus : int32_t {
    ONSTATUS_UNKNOWN = 0,
    ONSTATUS_ONLINE = 1,
    ONSTATUS_OFFLINE = 2,
    ONSTATUS_ONLINE_PROTECTED = 3,
    ONSTATUS_ERROR = 4,
};

enum EFreezeMode : int32_t {
    FM_ALL = 0,
    FM_FAILED = 1,
    FM_FREEZE_THIS = 2,
    FM_FREEZE_NEXT_FAILED = 3,
    FM_FREEZE_LAST_FAILED = 4,
};

enum EFailFlags : int32_t {
    // As -1 has all bits set, it overlaps every flag below: FAIL_ANY & FAIL_MATCH is 4. The others
    // are single bits and can be combined, so decode plus match is 5.
    FAIL_ANY = -1,
    FAIL_DECODE = 1,
    FAIL_LOCATE = 2,
    FAIL_MATCH = 4,
};

enum ERamDrive : int32_t {
    RAMDRV_FILES = 0,
    RAMDRV_BIN = 1,
};

// Starts at 1, so a zero-initialized variable equals none of these states.
enum EControlStatus : int32_t {
    CTRLSTATUS_TAKING = 1,
    CTRLSTATUS_TAKEN = 2,
    CTRLSTATUS_RELEASING = 3,
    CTRLSTATUS_RELEASED = 4,
};

// EVerificationType comes with the verification block layout the record reader shares.

enum ELearnStatus : int32_t {
    LEARNSTATUS_FAILED = 0,
    LEARNSTATUS_SUCC_1D = 1,
    LEARNSTATUS_SUCC_2D = 2,
    // The value 3 is unassigned; keep the explicit numbers, since closing the gap would change
    // what type library clients receive.
    LEARNSTATUS_PHOTO = 4,
    LEARNSTATUS_UNKNOWN = 5,
};

enum EDeviceAppMode : int32_t {
    AM_PRESENTATION = 0,
    AM_MOTION = 1,
    AM_STOPSCAN = 2,
    AM_CONTINOUS = 3,
    AM_QSET = 4,
    AM_REPEAT = 5,
    AM_TEST = 6,
};
