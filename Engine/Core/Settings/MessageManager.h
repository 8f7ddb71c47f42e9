// The engine message manager: engine messages go to the listeners registered for their
// category. For now only the process's default manager exists; messages and listeners come
// with the settings and scripting layer.
#pragma once

namespace km
{

class MessageManager
{
public:
    MessageManager() = default;
    MessageManager(const MessageManager&) = delete;
    MessageManager& operator=(const MessageManager&) = delete;

    // Constructs the process's default manager once (later calls do nothing) and makes it the
    // current manager; it is torn down at process exit. Cannot fail.
    static void createDefault();
};

// The current message manager; null before createDefault and after the exit tear-down.
MessageManager* currentMessageManager();

} // namespace km
