// Keeps the resource object library non-empty while no resource file is present.
namespace vintrel_resources_anchor { int anchor = 0; }
