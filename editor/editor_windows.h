#pragma once

// The editor's windows and controls in one include, so that code outside this folder (tests)
// never picks up the test program's headers of the same names.
#include "about.h"
#include "editor_app.h"
#include "editor_settings.h"
#include "info.h"
#include "main_window.h"
#include "rich_edit.h"
#include "up_down.h"
