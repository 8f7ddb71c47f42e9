// The interface through which any code finds an application component by type and name, and
// the application's time source.
//
// Entry points: ComponentLocator (findComponent, the application's second base) and TimeSource
// (game time in seconds).
#pragma once

namespace km
{

class ClassInfo;
class ComponentBase;

class ComponentLocator
{
public:
    // The first component whose reflected type is the type or derived from it and, when a name
    // is given, whose name equals it without regard to case (a component without a name is
    // compared by its type's name); null when none matches.
    virtual ComponentBase* findComponent(const ClassInfo* type, const char* name) = 0;

protected:
    ~ComponentLocator() = default;
};

// The game time of the application, in seconds.
class TimeSource
{
public:
    virtual double currentTimeSeconds() = 0;

protected:
    ~TimeSource() = default;
};

} // namespace km
