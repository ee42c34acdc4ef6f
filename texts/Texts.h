#pragma once
// Every user text of zel-setup and zelctl, in English and Russian: one catalogue for both front
// ends and the core operations they share, in one header per floor. A lower floor includes only
// its own header (the port layer texts/PortTexts.h, the file reader texts/FileTexts.h); the faces
// and the tests take the whole catalogue from here.
#include "texts/CliHelpTexts.h"
#include "texts/CliTexts.h"
#include "texts/DeviceTexts.h"
#include "texts/FileTexts.h"
#include "texts/FlashTexts.h"
#include "texts/LocStr.h"
#include "texts/PlotTexts.h"
#include "texts/PortTexts.h"
#include "texts/RecordTexts.h"
#include "texts/WindowTexts.h"
