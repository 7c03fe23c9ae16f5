(() => {
  const fr = document.createElement("div");
  fr.id = "playerframe";
  while (document.body.firstChild) fr.appendChild(document.body.firstChild);
  document.body.appendChild(fr);
  const sk = document.getElementById("skin");
  if (sk && sk.value) {
    fr.style.backgroundImage = "url(../skins/" + sk.value + ".jpg)";
    fr.style.backgroundSize = "cover";
  }
})();
