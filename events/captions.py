"""What each step of a run does, in one or two sentences: the caption the
step-through page shows under the tree and the line under each frame of
the animation. Long texts are cut short (shortened_text.py)."""

from bisect import bisect_right

from shortened_text import shortened

BEFORE_THE_FIRST_CALL = ("Before the first call: nothing has been called yet. "
                         "Press Next or the Right arrow key.")


def call_text(call):
    return f"{call.name}({shortened(call.arguments)})"


def call_name(call):
    return f"Call {call.number}, {call_text(call)},"


def stored_in(run, s):
    """The variable of its caller in which the call that returns at step S
    of RUN (a PreparedRun) stores its result, or "" where the frames
    cannot tell: the one variable of the caller whose value differs
    between the caller's state in force before the step and the next one
    it tells (unset before counts), if its value is then the result."""
    step = run.steps[s]
    call = run.calls[step.call]
    if step.kind != "return" or call.parent == 0 or call.result == "":
        return ""
    states = run.calls[call.parent].states
    before = bisect_right(states, s - 1, key=lambda state: state.step)
    after = bisect_right(states, s, key=lambda state: state.step)
    if before == 0 or after == len(states):
        return ""
    earlier = {v.name: run.value_at(v, s - 1, states[before - 1].step) for v in states[before - 1].variables}
    changed = [v for v in states[after].variables if v.value and earlier.get(v.name) != v.value]
    return changed[0].name if len(changed) == 1 and changed[0].value == call.result else ""


def caption(run, s):
    """The caption of step S of RUN (a PreparedRun)."""
    step = run.steps[s]
    call = run.calls[step.call]
    result = f" {shortened(call.result)}" if step.call and call.result else ""
    if step.kind == "start":
        text = "The recording holds no call." if run.last == 0 else BEFORE_THE_FIRST_CALL
    elif step.kind == "call":
        text = call_name(call) + " starts" + (
            "." if call.parent == 0 else f": call {call.parent} calls it and waits for it.")
        at_once = call.end == s + 1
        if call.base_case:
            text += f" {call_text(call)} is a base case: it " + (
                f"returns{result} at once." if at_once else "makes no further call.")
        elif call.remembered:
            text += (f" Call {call.remembered} computed it already: it is answered from memory"
                     + (f" and returns{result} at once." if at_once else "."))
    elif step.kind == "line":
        text = ("main" if step.call == 0 else call_name(call)) + f" runs line {step.line}."
    elif step.kind == "crash":
        text = ("The program crashes in main" if step.call == 0 else call_name(call) + " crashes") \
            + f": {step.what}."
    elif step.kind == "return":
        stored = stored_in(run, s)
        text = call_name(call) + f" returns{result}" + (
            " to the program." if call.parent == 0 else f" to call {call.parent}"
            + ("." if stored == "" else f", which stores it in {stored}."))
    else:
        by = "The program" if step.call == 0 else call_name(call)
        # A recording that knows the call that wrote names it, as in
        # putchar('a'); one that only saw the bytes says "writes".
        how = "" if step.how.startswith("writes ") else f" with {shortened(step.how)}"
        text = f'{by} writes "{shortened(step.shown)}"{how}.'
    if s == run.last and s > 0 and step.kind == "crash":
        text += " The run ends here."
    elif s == run.last and s > 0:
        waiting = len(run.stack_at(s))
        text += " The run is over." if waiting == 0 else (
            f" The recording ends here, with {waiting} {'call' if waiting == 1 else 'calls'} still waiting.")
    return text
