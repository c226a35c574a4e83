// The monitor's ncurses screen: a one-line status bar at the top, a boxed panel for each
// of the 12 lines, and a boxed, scrolling event log below them down to the bottom row.
//
// Panels are 6 rows by 20 columns, laid out left to right while a next panel still fits
// with room to spare and then on the next band of 6 rows: an 80-column terminal holds 4
// per band, a 100-column one 5. The log starts below the last band.
//
// The screen owns its windows. Constructing it takes over the terminal (initscr, raw,
// noecho); destroying it gives the terminal back (endwin), so every way out of the
// program, an exception included, restores the terminal. A window that does not fit on
// a small terminal is left out, and whatever would be drawn into it is skipped.
//
// It keeps what it was last shown (the system status, each line's two statuses and the
// latest log lines), so that after the terminal changes size it lays the windows out
// again and redraws them without asking anyone to publish again.
#pragma once

#include "messaging/hardware_messages.h"
#include "messaging/logic_messages.h"

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <vector>

typedef struct _win_st WINDOW;
class msg_log_msg;

struct panel_place {
    int row;
    int column;
    bool shown;  // the whole panel lies on the terminal
};

// Where the 12 panels go on a terminal of the given size, and the event log's frame
// below them. A log frame needs 3 rows and 3 columns to hold any text; with less there is
// no log (log_rows 0).
struct screen_layout {
    std::array<panel_place, 12> panels;
    int log_row;
    int log_rows;
    int log_columns;
};
screen_layout lay_out(int rows, int columns);

class screen {
public:
    screen();
    ~screen();
    screen(const screen&) = delete;
    screen& operator=(const screen&) = delete;

    void show(const msg_logic_system_status& m);
    void show(const msg_usb_line_status& m);
    void show(const msg_logic_line_status& m);
    void show(const msg_log_msg& m);

    // The terminal is now rows by columns: lays the windows out again and redraws them.
    void resize(int rows, int columns);

private:
    void build();
    void tear_down();
    WINDOW* panel(int line_id) const;
    void draw_status();
    void draw_hardware(int line_id);
    void draw_logic(int line_id);
    void draw_log_line(const std::string& line);

    WINDOW* m_status = nullptr;
    std::vector<WINDOW*> m_panels;
    WINDOW* m_log = nullptr;

    std::optional<msg_logic_system_status> m_system;
    std::array<std::optional<msg_usb_line_status>, 12> m_hardware;
    std::array<std::optional<msg_logic_line_status>, 12> m_logic;
    std::deque<std::string> m_log_lines;  // the latest, oldest first
};
