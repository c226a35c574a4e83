#include "logic/cluster_seam.h"

// No cluster protocol yet: with clustering enabled the lines stay "not installed" until
// the hardware reports them, and shared lines carry out their commands at once.
std::unique_ptr<cluster_seam> make_cluster_link(module&, int) { return nullptr; }
