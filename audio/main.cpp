// melvor: the audio module.
#include "audio/module.h"
#include "messaging/module_main.h"

#include <sys/resource.h>

int module_main(int argc, char** argv) {
    // Streaming must not starve behind other work; without the privilege this fails
    // quietly and the module runs at normal priority.
    (void)setpriority(PRIO_PROCESS, 0, -10);
    return module_body<module>(argc, argv, MODULE_AUDIO);
}
