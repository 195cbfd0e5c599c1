// The registration of the program's controls and skins with the toolkit's
// object factories, in the order start-up needs: the three skin classes
// before the UI definition is loaded (its skin pool names "gif" and
// "imgframeex"), the thirty window classes before any layout is read.
// Every registration keeps a factory that exists already for the tag.
#pragma once

#include <memory>
#include <vector>

#include "platform/soui/core/sapp.h"

// The factories in registration order (rows 1-3 skins, 4-33 windows).
std::vector<std::unique_ptr<SOUI::SObjectFactory>> MakeUiControlFactories();
constexpr size_t kUiSkinFactoryCount = 3;

// Rows 1-3.
void RegisterUiSkinFactories(SOUI::SApplication* app);
// Rows 4-33.
void RegisterUiWindowFactories(SOUI::SApplication* app);
