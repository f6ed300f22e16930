/*
 * Checks how a MidiReader turns the bytes of single events into handler calls, warnings and
 * errors. Most tests are tables: a case gives input bytes and option bits, and recordevents
 * returns a list of strings that must match exactly, order included. Handler calls appear as a
 * name with decimal arguments, and "=n" is the result of a readevent call: the bytes consumed, or
 * 0 after a failure. The remaining tests go through recordtrack, where delta times are parsed too,
 * or drive a Recorder over a TempFile to inspect its position and state fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recorder.h"
#include "tests/smfbytes.h"

namespace {

// Runs a half-open range of cases, so a table can be passed as std::begin and std::end. With
// controllers true the specific controller handlers are recorded; with false their calls come out
// as controlchange.
void check(const EventCase* begin, const EventCase* end, bool controllers = true)
{
    for (const EventCase* c = begin; c != end; ++c) {
        // Adds the case name to a failure report, since all cases fail on the same line below.
        SCOPED_TRACE(c->what);
        EXPECT_EQ(recordevents(c->events, c->options, {}, controllers), c->expected);
    }
}

} // namespace

TEST(MidiReaderEvent, ChannelMessages)
{
    // Under running status the status byte is left out, so the second note in the first case takes
    // 2 bytes instead of 3. Meta and real-time events in between must not clear that status. Pitch
    // bend sends its low 7 bits first: 0x00 0x40 gives 0 + 64 * 128 = 8192, and 0x7F 0x7F gives
    // 127 + 127 * 128 = 16383.
    const EventCase cases[] = {
        {"running status", {0x90, 0x3C, 0x40, 0x3E, 0x40}, 0, {"noteon 0 60 64", "=3", "noteon 0 62 64", "=2"}},
        {"note on with velocity 0", {0x90, 0x3C, 0x00}, 0, {"noteoff 0 60 0", "=3"}},
        {"note off keeps its velocity", {0x8F, 0x3C, 0x22}, 0, {"noteoff 15 60 34", "=3"}},
        {"meta event keeps running status",
         {0x90, 0x3C, 0x40, 0xFF, 0x01, 0x00, 0x3E, 0x00},
         0,
         {"noteon 0 60 64", "=3", "textevent 01 0 text", "=3", "noteoff 0 62 0", "=2"}},
        {"real-time message keeps running status",
         {0x91, 0x3C, 0x40, 0xF8, 0x3E, 0x41},
         0,
         {"noteon 1 60 64", "=3", "timingclock", "=1", "noteon 1 62 65", "=2"}},
        {"key pressure", {0xA2, 0x3C, 0x50}, 0, {"keypressure 2 60 80", "=3"}},
        {"program change", {0xC3, 0x05, 0x06}, 0, {"programchange 3 5", "=2", "programchange 3 6", "=1"}},
        {"channel pressure", {0xD4, 0x40}, 0, {"channelpressure 4 64", "=2"}},
        {"pitch bend centre", {0xE0, 0x00, 0x40}, 0, {"pitchbend 0 8192", "=3"}},
        {"pitch bend extremes", {0xE5, 0x7F, 0x7F, 0x00, 0x00}, 0, {"pitchbend 5 16383", "=3", "pitchbend 5 0", "=2"}},
        {"controller without handler", {0xB0, 0x03, 0x10}, 0, {"controlchange 0 3 16", "=3"}},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(MidiReaderEvent, ValidationWarnings)
{
    // Data bytes above 0x7F cause a warning but are still consumed and delivered unchanged: 0x90
    // as a velocity arrives as 144 and does not start a new event. Warnings come before the event,
    // in the order of the data bytes, and raw routing does not suppress them. A controller number
    // of 0x90 passes without a warning and goes to controlchange.
    const EventCase cases[] = {
        {"note value", {0x80, 0x80, 0x40}, 0, {"warning: invalid note value used", "noteoff 0 128 64", "=3"}},
        {"note velocity", {0x90, 0x3C, 0x90}, 0, {"warning: invalid note velocity used", "noteon 0 60 144", "=3"}},
        {"both, in order",
         {0x90, 0xFF, 0x80},
         0,
         {"warning: invalid note value used", "warning: invalid note velocity used", "noteon 0 255 128", "=3"}},
        {"control value", {0xB0, 0x07, 0x90}, 0, {"warning: invalid control value used", "volume 0 144", "=3"}},
        {"controller number is not checked", {0xB0, 0x90, 0x10}, 0, {"controlchange 0 144 16", "=3"}},
        {"program", {0xC0, 0x85}, 0, {"warning: invalid program used", "programchange 0 133", "=2"}},
        {"also when routed raw",
         {0x90, 0x80, 0x40},
         MidiReader::optrawnotes,
         {"warning: invalid note value used", "rawevent 90 2 80 40", "=3"}},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(MidiReaderEvent, SystemMessages)
{
    // Song position is also sent low 7 bits first, so 0x01 0x02 gives 1 + 2 * 128 = 257. With
    // optraw the same messages arrive as rawevent: the status in hex, the number of data bytes,
    // then those bytes in hex.
    const EventCase cases[] = {
        {"song position", {0xF2, 0x01, 0x02}, 0, {"songposition 257", "=3"}},
        {"song select", {0xF3, 0x05}, 0, {"songselect 5", "=2"}},
        {"tune request", {0xF6}, 0, {"tunerequest", "=1"}},
        {"real time",
         {0xF8, 0xFA, 0xFB, 0xFC, 0xFE},
         0,
         {"timingclock", "=1", "realtimestart", "=1", "realtimecontinue", "=1", "realtimestop", "=1", "activesensing",
          "=1"}},
        {"raw mode",
         {0xF2, 0x01, 0x02, 0xF3, 0x05, 0xF6, 0xFE},
         MidiReader::optraw,
         {"rawevent f2 2 01 02", "=3", "rawevent f3 1 05", "=2", "rawevent f6 0", "=1", "rawevent fe 0", "=1"}},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(MidiReaderEvent, Errors)
{
    // Every failing case ends in "=0" with nothing recorded after it, even where input bytes are
    // left. A meta event does not establish a running status, so a data byte following it is
    // illegal. Events completed before the failure stay delivered, as the last case shows, while
    // the incomplete one reaches no handler.
    const EventCase cases[] = {
        {"data byte without running status", {0x3C, 0x40}, 0, {"error: illegal midi command 3C", "=0"}},
        {"data byte after a meta event only",
         {0xFF, 0x01, 0x00, 0x3C},
         0,
         {"textevent 01 0 text", "=3", "error: illegal midi command 3C", "=0"}},
        {"F1", {0xF1, 0x00}, 0, {"error: unexpected command byte F1", "=0"}},
        {"F4", {0xF4}, 0, {"error: unexpected command byte F4", "=0"}},
        {"F5", {0xF5}, 0, {"error: unexpected command byte F5", "=0"}},
        {"F9", {0xF9}, 0, {"error: unexpected command byte F9", "=0"}},
        {"FD", {0xFD}, 0, {"error: unexpected command byte FD", "=0"}},
        {"FD in raw mode", {0xFD}, MidiReader::optraw, {"error: unexpected command byte FD", "=0"}},
        {"note cut off", {0x90, 0x3C}, 0, {"error: unexpected end of file", "=0"}},
        {"control change cut off", {0xB0, 0x07}, 0, {"error: unexpected end of file", "=0"}},
        {"program change cut off", {0xC0}, 0, {"error: unexpected end of file", "=0"}},
        {"song position cut off", {0xF2, 0x01}, 0, {"error: unexpected end of file", "=0"}},
        {"running status cut off", {0x90, 0x3C, 0x40, 0x3E}, 0, {"noteon 0 60 64", "=3", "error: unexpected end of file", "=0"}},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(MidiReaderEvent, TruncatedEventSetsTheFlags)
{
    // The cuts fall after one data byte or right after the status byte. Each element names its
    // type because a nested braced list alone would not let the loop deduce one.
    for (Bytes events : {Bytes{0xB0, 0x07}, Bytes{0x90}, Bytes{0xE0, 0x00}}) {
        SCOPED_TRACE(events[0]);
        TempFile file(events);
        Recorder reader(file.name());
        EXPECT_EQ(reader.readevent(static_cast<std::int32_t>(events.size())), 0);
        EXPECT_EQ(reader.calls, Calls{"error: unexpected end of file"});
        // Besides returning 0, a truncated event must leave both flags set, which is what later
        // calls and the track loop can see.
        EXPECT_EQ(reader.failed_, 1);
        EXPECT_EQ(reader.trackstop_, 1);
    }
}

TEST(MidiReaderEvent, FailedReaderParsesNothing)
{
    TempFile file({0x90, 0x3C, 0x40});
    Recorder reader(file.name());
    // Set by hand to test the guard alone: the bytes are a valid note on, so the 0 result and the
    // unchanged position can come only from this flag.
    reader.failed_ = 1;
    EXPECT_EQ(reader.readevent(3), 0);
    EXPECT_TRUE(reader.calls.empty());
    EXPECT_EQ(reader.midipos(), 0);
}

TEST(MidiReaderEvent, ControllerHandlers)
{
    // Controller numbers that have a handler of their own, paired with the name the recorder
    // writes for it.
    const struct {
        int controller;
        const char* handler;
    } controllers[] = {
        {0, "bankselect"},     {1, "modulation"},     {2, "breathcontrol"}, {4, "footcontrol"}, {5, "portamentotime"},
        {6, "dataentry"},      {7, "volume"},         {10, "pan"},          {11, "expression"}, {32, "bankselectlsb"},
        {64, "sustain"},       {91, "reverb"},        {93, "chorus"},       {96, "dataincrement"},
        {97, "datadecrement"}, {100, "rpnlsb"},       {101, "rpnmsb"},
    };
    for (const auto& c : controllers) {
        SCOPED_TRACE(c.handler);
        // Status 0xB3 is a control change on channel 3, and the value 0x11 is recorded as 17. The
        // cast is required because braces reject narrowing a non-constant int.
        const Bytes events{0xB3, static_cast<unsigned char>(c.controller), 0x11};
        const std::string args = std::to_string(c.controller) + " 17";
        // The parentheses around Calls keep the macro from splitting the braced list at its
        // commas.
        EXPECT_EQ(recordevents(events), (Calls{std::string(c.handler) + " 3 17", "=3"}));
        // The defaults forward to controlchange with their own number.
        EXPECT_EQ(recordevents(events, 0, {}, false), (Calls{"controlchange 3 " + args, "=3"}));
        // optcontrolchange bypasses the specific handlers even though they are being recorded
        // here.
        EXPECT_EQ(recordevents(events, MidiReader::optcontrolchange), (Calls{"controlchange 3 " + args, "=3"}));
    }
}

TEST(MidiReaderEvent, PitchBendRange)
{
    // Three control changes, 101 = 0, 100 = 0 and 6 = 12, joined by two zero delta times: 3 + 1 +
    // 3 + 1 + 3 = 11 bytes, consumed by a single readevent call.
    const Bytes rpn0{0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C};
    // When the pattern does not match, just the first control change is consumed. No delta times
    // are parsed between these calls, so the leftover 0x00 is taken as a controller number under
    // running status: 0x00 0x64 becomes bankselect 100. In the cut-off case 0x00 0xB0 becomes
    // bankselect 176, with a warning.
    const EventCase cases[] = {
        {"recognised as one event", rpn0, 0, {"pitchbendrange 0 12", "=11"}},
        {"semitones are not checked",
         {0xB9, 0x65, 0x00, 0x00, 0xB9, 0x64, 0x00, 0x00, 0xB9, 0x06, 0x99},
         0,
         {"pitchbendrange 9 153", "=11"}},
        {"running status in the sequence", {0xB0, 0x65, 0x00, 0x00, 0x64, 0x00, 0x00, 0x06, 0x0C}, 0,
         {"rpnmsb 0 0", "=3", "bankselect 0 100", "=2", "bankselect 0 0", "=2", "dataentry 0 12", "=2"}},
        {"cut off by the end of the file", {0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00}, 0,
         {"rpnmsb 0 0", "=3", "warning: invalid control value used", "bankselect 0 176", "=2", "rpnlsb 0 0", "=2"}},
    };
    check(std::begin(cases), std::end(cases));

    // The default replays the three control changes with zero delta times.
    EXPECT_EQ(recordevents(rpn0, 0, {}, false),
              (Calls{"controlchange 0 101 0", "deltatime 0", "controlchange 0 100 0", "deltatime 0",
                     "controlchange 0 6 12", "=11"}));
}

TEST(MidiReaderEvent, PitchBendRangeInATrack)
{
    // A zero delta time and the end-of-track meta event, appended to every case so that the track
    // finishes normally.
    const Bytes endoftrack{0x00, 0xFF, 0x2F, 0x00};
    struct Case {
        const char* what;
        Bytes events;
        std::uint16_t options;
        bool controllers;
        Calls expected;
    };
    // Here delta times are read between events, so an unmatched sequence splits into three proper
    // control changes. Matching needs a repeated status byte, parameter 0 and zero deltas inside;
    // changing any one of these gives separate events. The second and third cases expect identical
    // lists: the default handler's replay cannot be told apart from real parsing.
    const Case cases[] = {
        {"recognised", cat({{0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C}, endoftrack}), 0,
         true, {"deltatime 0", "pitchbendrange 0 12", "deltatime 0", "endoftrack", "trackdone 1", "endofmidi", "=1"}},
        {"controlchange alone sees the three control changes",
         cat({{0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C}, endoftrack}), 0, false,
         {"deltatime 0", "controlchange 0 101 0", "deltatime 0", "controlchange 0 100 0", "deltatime 0",
          "controlchange 0 6 12", "deltatime 0", "endoftrack", "trackdone 1", "endofmidi", "=1"}},
        {"optcontrolchange: three events",
         cat({{0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C}, endoftrack}),
         MidiReader::optcontrolchange, false,
         {"deltatime 0", "controlchange 0 101 0", "deltatime 0", "controlchange 0 100 0", "deltatime 0",
          "controlchange 0 6 12", "deltatime 0", "endoftrack", "trackdone 1", "endofmidi", "=1"}},
        {"running status: parsed separately",
         cat({{0x00, 0xB0, 0x65, 0x00, 0x00, 0x64, 0x00, 0x00, 0x06, 0x0C}, endoftrack}), 0, true,
         {"deltatime 0", "rpnmsb 0 0", "deltatime 0", "rpnlsb 0 0", "deltatime 0", "dataentry 0 12", "deltatime 0",
          "endoftrack", "trackdone 1", "endofmidi", "=1"}},
        {"other parameter: parsed separately",
         cat({{0x00, 0xB0, 0x65, 0x01, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C}, endoftrack}), 0, true,
         {"deltatime 0", "rpnmsb 0 1", "deltatime 0", "rpnlsb 0 0", "deltatime 0", "dataentry 0 12", "deltatime 0",
          "endoftrack", "trackdone 1", "endofmidi", "=1"}},
        {"non-zero delta inside: parsed separately",
         cat({{0x00, 0xB0, 0x65, 0x00, 0x01, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C}, endoftrack}), 0, true,
         {"deltatime 0", "rpnmsb 0 0", "deltatime 1", "rpnlsb 0 0", "deltatime 0", "dataentry 0 12", "deltatime 0",
          "endoftrack", "trackdone 1", "endofmidi", "=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(recordtrack(c.events, c.options, c.controllers), c.expected);
    }
}

TEST(MidiReaderEvent, RawRoutingByOption)
{
    // One message of each kind, each with its own status byte: note on, key pressure, control
    // change, program change, channel pressure and pitch bend. The two-byte messages show up as
    // "=2".
    const Bytes events{0x90, 0x3C, 0x40, 0xA0, 0x3C, 0x10, 0xB0, 0x07, 0x64, 0xC0, 0x05, 0xD0, 0x20, 0xE0, 0x00, 0x40};
    // Each raw option diverts its own kind of message and leaves the others decoded. optraw has no
    // effect on channel messages, and optrawcontrol takes precedence when optcontrolchange is set
    // as well.
    const EventCase cases[] = {
        {"notes", events, MidiReader::optrawnotes,
         {"rawevent 90 2 3c 40", "=3", "keypressure 0 60 16", "=3", "volume 0 100", "=3", "programchange 0 5", "=2",
          "channelpressure 0 32", "=2", "pitchbend 0 8192", "=3"}},
        {"all channel messages", events,
         MidiReader::optrawnotes | MidiReader::optrawkeypressure | MidiReader::optrawcontrol |
             MidiReader::optrawprogram | MidiReader::optrawchannelpressure | MidiReader::optrawpitchbend,
         {"rawevent 90 2 3c 40", "=3", "rawevent a0 2 3c 10", "=3", "rawevent b0 2 07 64", "=3", "rawevent c0 1 05",
          "=2", "rawevent d0 1 20", "=2", "rawevent e0 2 00 40", "=3"}},
        {"raw mode leaves channel messages alone", events, MidiReader::optraw,
         {"noteon 0 60 64", "=3", "keypressure 0 60 16", "=3", "volume 0 100", "=3", "programchange 0 5", "=2",
          "channelpressure 0 32", "=2", "pitchbend 0 8192", "=3"}},
        {"control change raw before optcontrolchange", {0xB0, 0x65, 0x00},
         MidiReader::optcontrolchange | MidiReader::optrawcontrol, {"rawevent b0 2 65 00", "=3"}},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(MidiReaderEvent, RunningStatusIsKeptAcrossCallsAndSet)
{
    // Declared before the reader, so it is destroyed after it.
    TempFile file({0x92, 0x3C, 0x40, 0x3E, 0x40});
    Recorder reader(file.name());
    EXPECT_EQ(reader.readevent(5), 3);
    // The stored status includes the channel, so the second note is also reported on channel 2.
    EXPECT_EQ(reader.runningstatus_, 0x92);
    EXPECT_EQ(reader.eventstart_, 0);
    EXPECT_EQ(reader.readevent(5), 2);
    // The second event has no status byte, so its start is the offset of its first data byte,
    // right after the 3 bytes of the first event.
    EXPECT_EQ(reader.eventstart_, 3);
    EXPECT_EQ(reader.calls, (Calls{"noteon 2 60 64", "noteon 2 62 64"}));
}
