// IDvReplyReader: reading on the reply of a command whose wait ran out, apart from the line queue.
//
// A caller that reads a long reply on after its command's wait (a listing, a configuration line's
// outcome) asks for it right after its CommandSend returned, before anything else runs: the
// reply of that command is from then on kept for this reader alone, its lines already queued
// included. Other commands sent meanwhile (from timers, camera events, polling) and their readers
// never see those lines, and a queue clear never removes them; this reader never sees theirs.
// Asked for on the ASCII connection object (QueryInterface); in-process only.
#pragma once
#include "platform/com/unknown.h"
#include "tamsyn/tamsyn_ids.h"

struct IDvReplyReader : IUnknown {
    static constexpr IID IID_ = IID_IDvReplyReader;
    // Keeps the reply of the command whose CommandSend returned last on this link for this caller:
    // *reader names it (never 0), or is 0 when no command of the link has returned yet.
    virtual HRESULT ReplyReadBegin(LONG* reader) = 0;
    // The reply's next line, oldest first: a null string when the camera sends nothing that could
    // be the reply's within nTimeout ms (0 or less: no limit of its own; a read made inside another
    // command's wait ends with that wait), and at once once the reply ended (its status line was
    // read, the link ended, or the link forgot the command as dropped). Lines the link still holds
    // for an earlier command owed (they may yet turn out to be this reply's) count as no silence.
    // S_OK.
    virtual HRESULT ReplyLineRead(LONG reader, LONG nTimeout, BSTR* pLine) = 0;
    // The reader is done: what it left unread goes back to the front of the line queue, and lines
    // of the reply that come later go nowhere.
    virtual HRESULT ReplyReadEnd(LONG reader) = 0;
};
