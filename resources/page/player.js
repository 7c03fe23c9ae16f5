// Themes: fill the select, apply the palette the address names.
const THEMES = {%themes%};
const sel = document.getElementById("theme");
Object.keys(THEMES).forEach((name) => sel.add(new Option(name, name)));

function setTheme(name) {
  const palette = Object.prototype.hasOwnProperty.call(THEMES, name) ? THEMES[name] : THEMES["github-dark"];
  const style = document.documentElement.style;
  style.setProperty("--bg", palette[0]);
  style.setProperty("--panel", palette[1]);
  style.setProperty("--txt", palette[2]);
  style.setProperty("--acc", palette[3]);
  sel.value = name;
}
sel.onchange = () => setTheme(sel.value);
setTheme(new URLSearchParams(location.search).get("theme") || "github-dark");

// Playback: the control bar and the item panel act on the one video element.
const v = document.getElementById("v");
const stage = document.getElementById("stage");
const items = document.querySelectorAll(".item");

function note(text) {
  document.getElementById("note").textContent = text;
}

// A refused or aborted play request is not an error the page reports.
if (new URLSearchParams(location.search).has("demo")) v.play().catch(() => {});

play.onclick = () => {
  if (v.paused) v.play().catch(() => {});
  else v.pause();
};
back.onclick = () => { v.currentTime = v.currentTime - 10; };
fwd.onclick = () => { v.currentTime = v.currentTime + 10; };
vol.oninput = () => { v.volume = Number(vol.value); };
speed.onchange = () => { v.playbackRate = Number(speed.value); };
fs.onclick = () => {
  if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
};
file.onchange = () => {
  const chosen = file.files && file.files[0];
  if (!chosen) return;
  v.src = URL.createObjectURL(chosen);
  v.play().catch(() => {});
};
load.onclick = () => {
  const text = url.value.trim();
  // The leftmost marker directly followed by an eleven-character video id.
  const youtube = /(?:v=|{%YOUTUBE_SHORT_HOST%}\/|embed\/)([A-Za-z0-9_-]{11})/.exec(text);
  if (youtube) {
    const embed = document.createElement("iframe");
    embed.setAttribute("width", "100%");
    embed.setAttribute("height", "560");
    embed.setAttribute("allowfullscreen", "");
    embed.src = "{%YOUTUBE_EMBED_BASE%}/embed/" + youtube[1] + "?autoplay=1&mute=1";
    stage.replaceChildren(embed);
  } else if (text) {
    v.src = text;
    v.play().catch(() => {});
  }
};

// The demo clip is on the internet: where it cannot be loaded (offline, a
// network that blocks it), the stage says so and what to do instead.
if (!new URLSearchParams(location.search).has("media")) {
  const demo = () => (v.getAttribute("src") || "").split("#")[0] === "{%DEMO_CLIP_URL%}";
  let offline = null;
  const failed = () => {
    if (offline || !v.error || v.error.code < 2 || !demo()) return;
    offline = document.createElement("p");
    offline.id = "demooffline";
    offline.setAttribute("role", "status");
    offline.style.cssText = "margin:8px 0;padding:8px 12px;border:1px solid var(--acc)";
    offline.textContent = "The demo clip is on the internet and could not be loaded. Open a video of yours with the file control, or start the program with a file.";
    stage.append(offline);
  };
  v.addEventListener("error", failed);
  v.addEventListener("loadstart", () => {
    if (offline && !demo()) {
      offline.remove();
      offline = null;
    }
  });
  failed();
}

// Item buttons: each click writes the note; the third and fourth add their own
// handler, which runs after the listener because it is registered later.
items.forEach((button) => button.addEventListener("click", () => note(button.textContent + " — active")));
items[2].onclick = () => note("A-B loop active");
items[3].onclick = () => {
  v.style.transition = "opacity .6s";
  v.style.opacity = 0.2;
  setTimeout(() => { v.style.opacity = 1; }, 650);
};

// The keys every player answers, for the demo and the user's media alike.
// A key is left alone with Ctrl, Alt or Meta, in a field or a select (the URL
// field, the file field and the volume range move by keys of their own), on
// the video itself (its own controls take keys), and space and Enter on a
// button, which the browser clicks. A key that acts is kept from scrolling.
document.onkeydown = (event) => {
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  const focused = document.activeElement;
  const tag = focused ? focused.tagName : "";
  if (tag === "INPUT" || tag === "SELECT" || tag === "TEXTAREA" || focused === v) return;
  if (tag === "BUTTON" && (event.key === " " || event.key === "Enter")) return;
  const clickOn = (id) => {
    const button = document.getElementById(id);
    return button ? () => button.click() : null;
  };
  const volume = (step) => () => {
    v.volume = Math.min(1, Math.max(0, Math.round((v.volume + step) * 100) / 100));
    vol.value = String(v.volume);
  };
  // A value set by script fires no change event: the rate follows by hand.
  const rate = (step) => () => {
    speed.selectedIndex = Math.min(speed.options.length - 1, Math.max(0, speed.selectedIndex + step));
    v.playbackRate = Number(speed.value);
  };
  const keys = {
    " ": clickOn("play"), k: clickOn("play"),
    j: clickOn("back"), ArrowLeft: clickOn("back"),
    l: clickOn("fwd"), ArrowRight: clickOn("fwd"),
    ArrowUp: volume(0.05), ArrowDown: volume(-0.05),
    m: () => { v.muted = !v.muted; },
    f: () => {
      if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
      else fs.click();
    },
    c: clickOn("cc"),
    z: () => v.dispatchEvent(new CustomEvent("subtitledelay", { detail: -0.1 })),
    x: () => v.dispatchEvent(new CustomEvent("subtitledelay", { detail: 0.1 })),
    p: clickOn("prev"), n: clickOn("next"),
    "<": rate(-1), ">": rate(1),
  };
  let act = Object.prototype.hasOwnProperty.call(keys, event.key) ? keys[event.key] : null;
  if (/^[0-9]$/.test(event.key) && isFinite(v.duration)) {
    act = () => { v.currentTime = (v.duration * Number(event.key)) / 10; };
  }
  if (!act) return;
  event.preventDefault();
  act();
};
