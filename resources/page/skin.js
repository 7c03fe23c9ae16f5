const sk = document.getElementById("skin");
const q = new URLSearchParams(location.search).get("skin");
function applySkin(key) {
  const frame = document.getElementById("playerframe");
  if (!frame) return;
  if (key) frame.style.backgroundImage = "url(../skins/" + key + ".jpg)";
  else frame.style.removeProperty("background-image");
  frame.style.backgroundSize = "cover";
}
sk.value = q || "clay_roof_tiles";
applySkin(q || "clay_roof_tiles");
sk.onchange = () => applySkin(sk.value);
