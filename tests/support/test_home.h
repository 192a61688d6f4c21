// The temporary home of the running test process.
#pragma once
#include <string>

namespace svxtest {
const std::string& testHome();
}
