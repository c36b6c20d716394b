#pragma once

// Application-wide named values. Only the storage names are looked up by code; the sizes and
// colours agree with what the canvas and the window state themselves.
namespace orvane {

inline constexpr const char* APP_NAME = "Orvane";
inline constexpr const char* ORGANIZATION_NAME = "Tavrin";
inline constexpr int WINDOW_WIDTH = 1000;
inline constexpr int WINDOW_HEIGHT = 700;
inline constexpr int NODE_WIDTH = 120;
inline constexpr int NODE_HEIGHT = 50;
inline constexpr int PORT_RADIUS = 6;
inline constexpr const char* COLOR_NODE_BG = "#4CAF50";
inline constexpr const char* COLOR_INPUT_PORT = "#2196F3";
inline constexpr const char* COLOR_OUTPUT_PORT = "#FF9800";
inline constexpr const char* COLOR_CONNECTION = "#FFFFFF";
inline constexpr const char* COLOR_SELECTION = "#00BFFF";
inline constexpr const char* CONSOLE_BG = "#1e1e1e";
inline constexpr const char* CONSOLE_TEXT = "#00FF00";
inline constexpr const char* CODE_EDITOR_BG = "#1e1e1e";
inline constexpr const char* CODE_EDITOR_TEXT = "#a9b7c6";
inline constexpr const char* STORAGE_DIR = ".tavrin";
inline constexpr const char* CUSTOM_NODES_FILE = "custom_nodes.json";
inline constexpr const char* SETTINGS_FILE = "settings.json";
inline constexpr const char* DEFAULT_THEME = "dark";
inline constexpr const char* THEME_SETTING_KEY = "ui.theme";

} // namespace orvane
