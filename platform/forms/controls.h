// Every intrinsic control of the forms runtime, for a form's own header.
#pragma once

#include "platform/forms/buttons.h"
#include "platform/forms/control.h"
#include "platform/forms/filelists.h"
#include "platform/forms/labels.h"
#include "platform/forms/lists.h"
#include "platform/forms/textbox.h"
#include "platform/forms/timer.h"
