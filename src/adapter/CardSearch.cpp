#include "adapter/CardSearch.h"

int AdapterFamily = -1;
int G_bUsbDevice = 0;
char G_szDevicePath[kMaxPath] = {};
std::string G_strAdapterGuid;
std::string G_strAdapterKey;
