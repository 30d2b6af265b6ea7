#include "app/OsFacts.h"

int G_enumOsVersion = 0;
int G_bWow64 = 0;
int G_bAdministrator = 0;
