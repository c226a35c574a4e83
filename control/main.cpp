// dirkan: the control-surface module.
#include "control/module.h"
#include "messaging/module_main.h"

int module_main(int argc, char** argv) { return module_body<module>(argc, argv, MODULE_CONTROL); }
