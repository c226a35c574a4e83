// The master factory makes objects from the class names stored in archives.
// Each program registers its classes during static initialisation with a
// `factory<T, loadable>` object that lives as long as the program; the master factory
// only keeps pointers to them.
#pragma once

#include <string>
#include <typeinfo>

namespace base {

class loadable;

class abstract_factory {
public:
    virtual ~abstract_factory() = default;
    virtual loadable* create() const = 0;
};

template <class T, class Base>
class factory : public abstract_factory {
public:
    loadable* create() const override { return static_cast<Base*>(new T()); }
};

class master_factory {
public:
    // Registers a factory under a class name and the class's type. A second registration
    // of the same name replaces the first.
    static void add_factory(const abstract_factory* f, const std::string& class_name,
                            const std::type_info& type, const std::type_info& base_type);

    // A new object of the named class; raises bad_class for an unknown name.
    static loadable* create(const std::string& class_name);

    // The registered name of a type; raises bad_class for an unregistered type.
    static const std::string& class_name_of(const std::type_info& type);
};

}  // namespace base
