// Every intrinsic control of the forms runtime, for a form's own header.
#pragma once

#include "forms/buttons.h"
#include "forms/control.h"
#include "forms/filelists.h"
#include "forms/labels.h"
#include "forms/lists.h"
#include "forms/textbox.h"
#include "forms/timer.h"
