/*
 * Holds the process-wide registry behind master_factory. It keeps one map from class name to
 * factory for create() and one from type to name for class_name_of(). add_factory fills both, and
 * both lookups raise bad_class when the entry is missing.
 */
#include "base/factory.h"

#include "base/except.h"

#include <map>
#include <typeindex>

namespace base {

namespace {

struct registry {
    std::map<std::string, const abstract_factory*> by_name;
    std::map<std::type_index, std::string> names;
};

// Built on first use: registrations run during static initialisation, in any order.
registry& the_registry() {
    static registry r;
    return r;
}

}  // namespace

void master_factory::add_factory(const abstract_factory* f, const std::string& class_name,
                                 const std::type_info& type, const std::type_info&) {
    registry& r = the_registry();
    // Assignment through operator[] overwrites, so a later registration of a name or type replaces
    // the earlier one.
    r.by_name[class_name] = f;
    r.names[std::type_index(type)] = class_name;
}

loadable* master_factory::create(const std::string& class_name) {
    const registry& r = the_registry();
    const auto it = r.by_name.find(class_name);
    if (it == r.by_name.end()) throw bad_class(class_name);
    return it->second->create();
}

const std::string& master_factory::class_name_of(const std::type_info& type) {
    const registry& r = the_registry();
    const auto it = r.names.find(std::type_index(type));
    // No registered name exists here, so the exception carries the type_info name instead.
    if (it == r.names.end()) throw bad_class(type.name());
    return it->second;
}

}  // namespace base
