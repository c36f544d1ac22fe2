"""What a script sees: the values each operation returns, and the shape of the module."""

import ast
import gc
import inspect
import pathlib

import pytest

import vantik
from conftest import OPENING, opened, run_command, run_python, wait_until


@pytest.fixture
def stage(sim):
    with opened(sim, port=1, axis=1) as stage:
        yield stage


def test_open_connects_to_the_axis(sim, stage):
    assert stage.axis == 1
    assert stage.device == sim.device
    assert sim.traffic.commands() == OPENING
    assert repr(stage) == "<vantik.Stage port 1 axis 1>"


def test_status_reads_the_window_s_text_and_bits(stage):
    status = stage.status()
    assert (status.text, status.byte, status.busy, status.position) == ("Stoppage", 0, False, 0)
    assert not (status.origin or status.cw_limit or status.ccw_limit)
    assert repr(status) == "vantik.Status('Stoppage', byte=0x00, position=0)"


def test_a_waited_step_returns_where_the_axis_came_to_rest(stage):
    assert stage.step(+500) == 500
    assert stage.step(-200) == 300
    assert stage.position() == 300


def test_a_step_without_waiting_can_be_waited_for(stage):
    assert stage.step(-1500, wait=False) is None
    assert stage.is_moving()
    assert stage.status().text == "In operation"
    assert stage.wait() == -1500
    assert not stage.is_moving()


def test_origin_return_ends_at_the_origin(stage):
    stage.step(+800)
    assert stage.origin(3) == 0
    assert stage.status().origin


def test_jog_runs_until_stopped(stage):
    stage.jog(-1)
    assert stage.is_moving()
    wait_until(lambda: stage.position() < -20, what="the jog to move")
    stage.stop()
    at_rest = stage.wait()
    assert at_rest < 0 and at_rest == stage.position()


def test_set_position_presets_the_counter(stage):
    assert stage.set_position(-250) == -250
    assert stage.step(+250) == 0


def test_select_axis_connects_to_the_other_axis(sim, stage):
    mark = sim.traffic.mark()
    stage.select_axis(2)
    assert stage.axis == 2
    sim.traffic.wait_count(mark + 4)
    assert sim.traffic.since(mark) == ["A2", "A2?IB", "A2?IA", "A2?S"]
    stage.step(+100)
    stage.select_axis(1)
    assert stage.position() == 0


def test_speed_profile_defaults_are_the_window_s(stage):
    assert stage.speed == vantik.SpeedProfile(initial=100, rate=200, speed=1000)
    stage.speed = vantik.SpeedProfile(speed=2000)
    assert (stage.speed.initial, stage.speed.rate, stage.speed.speed) == (100, 200, 2000)
    assert repr(stage.speed) == "vantik.SpeedProfile(initial=100, rate=200, speed=2000)"


@pytest.mark.parametrize(
    "operation",
    [
        pytest.param(lambda s: s.status(), id="status"),
        pytest.param(lambda s: s.step(1), id="step"),
        pytest.param(lambda s: s.stop(), id="stop"),
        pytest.param(lambda s: s.reconnect(), id="reconnect"),
    ],
)
def test_a_closed_stage_refuses_everything(sim, operation):
    stage = opened(sim)
    stage.close()
    assert stage.closed
    mark = sim.traffic.mark()
    with pytest.raises(ValueError, match="closed"):
        operation(stage)
    stage.close()  # once more: nothing
    with opened(sim) as again:
        sim.traffic.wait_count(mark + len(OPENING))
    assert sim.traffic.since(mark) == OPENING


def test_a_stage_let_go_closes_its_port(sim):
    stage = vantik.open()
    del stage
    gc.collect()
    with vantik.open() as again:
        assert again.position() == 0


def stub_tree():
    return ast.parse(pathlib.Path(vantik.__file__).with_name("__init__.pyi").read_text())


def stub_classes(tree):
    return {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}


def stub_members(classes, name):
    """A stub class's members, with those of its bases in the stub."""
    node = classes[name]
    members = [n for n in node.body if isinstance(n, (ast.FunctionDef, ast.AnnAssign))]
    for base in node.bases:
        if isinstance(base, ast.Name) and base.id in classes:
            members += stub_members(classes, base.id)
    return members


def test_the_type_stub_names_what_the_module_has():
    tree = stub_tree()
    in_stub = {
        node.name
        for node in tree.body
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)) and not node.name.startswith("_")
    } | {"__version__"}
    public = {name for name in dir(vantik) if not name.startswith("_")} | {"__version__"}
    assert in_stub == public
    classes = stub_classes(tree)
    for name in ("Controller", "Axis", "Stage"):
        stubbed = {
            n.name if isinstance(n, ast.FunctionDef) else n.target.id
            for n in stub_members(classes, name)
        }
        runtime = {member for member in dir(getattr(vantik, name)) if not member.startswith("_")}
        assert stubbed - {"__init__", "__enter__", "__exit__"} == runtime, name
    assert (pathlib.Path(vantik.__file__).with_name("py.typed")).exists()


def stub_parameters(function):
    arguments = function.args
    names = [a.arg for a in arguments.posonlyargs + arguments.args if a.arg != "self"]
    if arguments.vararg:
        names.append("*" + arguments.vararg.arg)
    elif arguments.kwonlyargs:
        names.append("*")
    return names + [a.arg for a in arguments.kwonlyargs]


def runtime_parameters(function):
    parameters = inspect.signature(function).parameters.values()
    names, starred = [], False
    for parameter in parameters:
        if parameter.kind is parameter.VAR_POSITIONAL:
            names.append("*" + parameter.name)
            starred = True
            continue
        if parameter.kind is parameter.KEYWORD_ONLY and not starred:
            names.append("*")
            starred = True
        names.append(parameter.name)
    return names


def test_signatures_are_the_stub_s():
    tree = stub_tree()
    classes = stub_classes(tree)
    stubbed = [(getattr(vantik, n.name), n) for n in tree.body if isinstance(n, ast.FunctionDef)]
    for function, node in stubbed:
        assert runtime_parameters(function) == stub_parameters(node), node.name
    for name in ("Controller", "Axis", "Stage", "SpeedProfile"):
        owner = getattr(vantik, name)
        for node in stub_members(classes, name):
            if isinstance(node, ast.FunctionDef) and not node.decorator_list:
                function = owner if node.name == "__init__" else getattr(owner, node.name)
                assert runtime_parameters(function) == stub_parameters(node), (name, node.name)


def test_help_shows_the_docstrings():
    assert "AxisBusy" in vantik.Stage.step.__doc__
    assert vantik.Stage.__module__ == "vantik" and vantik.Timeout.__module__ == "vantik"
    assert "Stop always reaches the stage" in " ".join(vantik.__doc__.split())


def test_the_port_is_held_until_close(sim):
    stage = opened(sim)
    held = run_command("status")
    assert held.returncode == 3, held.stderr
    assert "Device or resource busy" in held.stderr
    stage.close()
    assert run_command("status").returncode == 0


def test_the_readme_s_example_does_what_the_readme_says(sim):
    readme = (pathlib.Path(__file__).parents[2] / "README.md").read_text()
    section = readme.split("### From Python", 1)[1]
    example = section.split("```python\n", 1)[1].split("```", 1)[0]
    child = run_python(example)
    out, err = child.communicate(timeout=60)
    assert child.returncode == 0, err
    assert out.splitlines() == [f"point {n}: {500 * (n + 1)} pulses, Stoppage" for n in range(3)]
    said = " ".join(section.split("it prints", 1)[1].split(". The installed")[0].split())
    assert said == (
        "`point 0: 500 pulses, Stoppage`, then `point 1: 1000 pulses, Stoppage` and "
        "`point 2: 1500 pulses, Stoppage`"
    )
