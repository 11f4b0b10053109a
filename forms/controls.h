// Every intrinsic control of the forms runtime, for a form's own header.
#pragma once

#include "forms/buttons.h"
#include "forms/control.h"
#include "forms/filelists.h"
#include "forms/imagecontrol.h"
#include "forms/keyevents.h"
#include "forms/labels.h"
#include "forms/linecontrol.h"
#include "forms/lists.h"
#include "forms/picturebox.h"
#include "forms/textbox.h"
#include "forms/timer.h"
