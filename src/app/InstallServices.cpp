// Where the subsystems fill the start-up slots. A subsystem that lands adds its factory here;
// the order of creation and release is fixed by the slots, not by this file.

#include "app/AppServices.h"
#include "app/SuperCT.h"

void VqInstallAppServices(TSuperCT& ASuper) {
    (void)ASuper;
}
