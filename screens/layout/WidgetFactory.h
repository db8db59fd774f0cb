// The widgets of the toolkit's widget folder by layout widget type (buttons, switches, boxes,
// editors, images, gauges): the part of the layout tree's factory that grows with that folder.
#pragma once

#include "gui/controls/Control.h"

/** A new widget of Type under Parent (one reference, held by its window), or null. **/
CItemControl *CreateWidgetOfType(UINT32 Type, CWindow *Parent);
