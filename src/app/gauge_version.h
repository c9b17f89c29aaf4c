// The program's version, shared by the code and the resource script.
#pragma once

#define GAUGE_VERSION_TEXT "1.044"
#define GAUGE_VERSION_NUMBERS 1, 0, 4, 4
#define GAUGE_TITLE_PREFIX "TAS Quillmore - "
