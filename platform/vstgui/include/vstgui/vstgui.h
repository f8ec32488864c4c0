#pragma once
// The editor toolkit: everything an editor includes.
#include "vstgui/frame.h"
