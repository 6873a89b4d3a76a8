#pragma once
// Secret text lives with the platform services; this name is kept for code
// that still includes it from here.
#include "platform/secret.h"
