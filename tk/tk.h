// The toolkit layer in one include.
#pragma once

#include "tk/dialogs.h"
#include "tk/interp.h"
#include "tk/obj.h"
#include "tk/photo.h"
#include "tk/post.h"
#include "tk/scaling.h"
#include "tk/style.h"
#include "tk/variable.h"
