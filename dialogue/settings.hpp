// Everything a run of the dialogue can be told, as one plain value.
#pragma once

#include "arithmetic/instruments.hpp"

namespace dialogue {

// What the command line sets; each field's default is ohmcalc's behaviour without options.
struct Settings {
  arithmetic::Instruments bench{};
};

}  // namespace dialogue
