#include "messaging/catalogue.h"

#include "base/factory.h"

#include <typeinfo>

// One factory per type, living as long as the program; the master factory keeps pointers.
#define NUBRA_MESSAGE(name) static base::factory<name, base::loadable> __facts_##name;
#include "messaging/catalogue_types.inc"
#undef NUBRA_MESSAGE

namespace {

// In catalogue order, before main: a frame can name any type as soon as a link is up.
bool register_catalogue() {
#define NUBRA_MESSAGE(name) \
    base::master_factory::add_factory(&__facts_##name, #name, typeid(name), typeid(base::loadable));
#include "messaging/catalogue_types.inc"
#undef NUBRA_MESSAGE
    return true;
}

[[maybe_unused]] const bool registered = register_catalogue();

}  // namespace
