/*
 * Sends the effect module one About command through a headless host session and prints the message
 * it leaves behind; a module error or an empty message is thrown as a UserError.
 */
#include "about_command.h"

#include <cstdio>
#include <cstring>

#include "cli_session.h"

namespace mvtool {

const CommandSpec kAboutCommand = {
    "about",
    "print the effect's about text",
    "merivane about",
    "Prints the effect's about text, as the host's About box shows it.",
    {},
    "",
};

std::string AboutBoxText()
{
    Session session(30);
    return session.With([](mv::headless::Host &host) {
        // Cleared first so that a module that writes nothing yields an empty string, which About
        // rejects.
        std::memset(host.out_data().return_msg, 0, sizeof host.out_data().return_msg);
        const PF_Err err = host.Send(PF_Cmd_ABOUT);
        if (err != PF_Err_NONE)
            throw UserError("the effect module answered the About command with error " + std::to_string(err));
        const char *msg = host.out_data().return_msg;
        // strnlen stops at the buffer's end, so a message filling it with no terminator is still
        // copied within bounds.
        return std::string(msg, strnlen(msg, sizeof host.out_data().return_msg));
    });
}

int About(const Args &a)
{
    if (!a.positional.empty())
        throw UsageError("about takes no arguments");
    const std::string text = AboutBoxText();
    if (text.empty())
        throw UserError("the effect module has no about text");
    std::printf("%s\n", text.c_str());
    return 0;
}

}  // namespace mvtool
