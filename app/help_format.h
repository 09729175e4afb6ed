// How the command's help reads: one line a choice, its names and the value it takes, then what it
// does and its default, as gltfpack's help reads; no parser types, no lists of exclusions.
#pragma once

namespace CLI {
class App;
}

// Sets the help's format on app and every command added to it afterwards.
void UseHelpFormat(CLI::App& app);
