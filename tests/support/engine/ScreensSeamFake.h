// What tests set of the screens seam's fakes: the body of the fake graphical session, run inside
// RunGuiSession (null: none).
#pragma once

#include <functional>

extern std::function<void()> gFakeGuiSessionBody;
